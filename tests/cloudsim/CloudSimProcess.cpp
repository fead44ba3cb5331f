/*
 * Runs the simulator as a child process and speaks HTTP and JSON with it. The constructor settles
 * the arguments and starts the process, whose URL and CA file then go into every admin request.
 * State, journal and fault calls all pass through admin to Request, which does one libcurl
 * transfer. Trees that come back are owned by the caller, and Find returns pointers into them.
 */
#include "CloudSimProcess.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <curl/curl.h>

namespace simtest {

namespace {

// libcurl calls this repeatedly with pieces of the body or the head, so it appends. Returning any
// other count than the bytes given would abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

}  // namespace

Json HttpResult::json() const { return Json(cJSON_Parse(body.c_str())); }

HttpResult Request(const std::string& method, const std::string& url, const std::string& body,
                   const std::string& userPwd, const std::string& caFile, const std::vector<std::string>& headers) {
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return result;
    curl_slist* lines = nullptr;
    bool typed = method == "GET" || method == "HEAD";
    for (const std::string& h : headers) {
        lines = curl_slist_append(lines, h.c_str());
        // The prefix is 13 characters and case-sensitive. A bare "Content-Type:" counts too: it
        // tells libcurl to leave the header out, so no default may be added.
        typed = typed || h.compare(0, 13, "Content-Type:") == 0;
    }
    if (!typed) lines = curl_slist_append(lines, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // CUSTOMREQUEST changes just the verb, so an empty POST or PUT still needs its fields set to
    // go out with a body of length 0. The explicit size also lets a body contain NUL bytes.
    if (!body.empty() || method == "POST" || method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    if (!userPwd.empty()) curl_easy_setopt(curl, CURLOPT_USERPWD, userPwd.c_str());
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    // An HTTP error such as 404 is still a completed transfer and sets the status; a failed one
    // leaves it 0.
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    // libcurl uses the header list without copying it, so it is freed after the handle.
    curl_slist_free_all(lines);
    return result;
}

std::string SampleFixture() { return QUORVA_CLOUDSIM_SAMPLE; }

std::string Print(const cJSON* item) {
    char* text = cJSON_PrintUnformatted(item);
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    return out;
}

// The first match wins, and the result is valid only while the tree lives. A missing list gives
// null, and members that are not text are skipped.
cJSON* Find(cJSON* state, const char* list, const char* key, const std::string& value) {
    cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(state, list)) {
        const cJSON* m = cJSON_GetObjectItemCaseSensitive(item, key);
        if (cJSON_IsString(m) && value == m->valuestring) return item;
    }
    return nullptr;
}

// The installed helper does the process work, as in a host's tests.
CloudSim::CloudSim(std::vector<std::string> args) {
    bool hasFixture = false;
    for (const std::string& a : args) hasFixture = hasFixture || a == "--fixture";
    // Both inserts go to the front, so the path is put in first and ends up behind its option.
    if (!hasFixture) {
        args.insert(args.begin(), SampleFixture());
        args.insert(args.begin(), "--fixture");
    }
    m_process.reset(new quorva::cloudsim::Process(args, QUORVA_CLOUDSIM_BINARY));
    if (!m_process->running()) ADD_FAILURE() << m_process->error() << ": \"" << m_process->lines() << "\"";
}

CloudSim::~CloudSim() {
    // A simulator that is no longer running is not checked here; a failed start was already
    // reported by the constructor.
    if (!m_process->running()) return;
    const int status = m_process->stop();
    // A clean stop on the signal: the simulator never died on its own.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "quorva-cloudsim ended with status " << status;
}

uint16_t CloudSim::port() const { return static_cast<uint16_t>(std::stoi(url().substr(url().rfind(':') + 1))); }

HttpResult CloudSim::admin(const std::string& method, const std::string& path, const std::string& body) const {
    return Request(method, url() + path, body, "", caFile());
}

Json CloudSim::state() const { return admin("GET", "/_sim/state").json(); }

bool CloudSim::putState(const cJSON* state) const { return admin("PUT", "/_sim/state", Print(state)).status == 200; }

Json CloudSim::journal() const { return admin("GET", "/_sim/journal").json(); }

bool CloudSim::fault(const std::string& rule) const { return admin("POST", "/_sim/faults", rule).status == 200; }

}  // namespace simtest
