#include "CloudSimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <curl/curl.h>

extern char** environ;

namespace simtest {

namespace {

size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

}  // namespace

Json HttpResult::json() const { return Json(cJSON_Parse(body.c_str())); }

HttpResult Request(const std::string& method, const std::string& url, const std::string& body,
                   const std::string& userPwd, const std::string& caFile) {
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return result;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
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
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    return result;
}

std::string SampleFixture() { return QUORVA_CLOUDSIM_SAMPLE; }

std::string Print(const cJSON* item) {
    char* text = cJSON_PrintUnformatted(item);
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    return out;
}

cJSON* Find(cJSON* state, const char* list, const char* key, const std::string& value) {
    cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(state, list)) {
        const cJSON* m = cJSON_GetObjectItemCaseSensitive(item, key);
        if (cJSON_IsString(m) && value == m->valuestring) return item;
    }
    return nullptr;
}

CloudSim::CloudSim(std::vector<std::string> args) {
    bool hasFixture = false;
    for (const std::string& a : args) hasFixture = hasFixture || a == "--fixture";
    std::vector<std::string> argv = {QUORVA_CLOUDSIM_BINARY, "--listen", "127.0.0.1:0"};
    if (!hasFixture) {
        argv.push_back("--fixture");
        argv.push_back(SampleFixture());
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        m_pid = -1;
        ADD_FAILURE() << "cannot start " << argv[0];
        return;
    }
    // The address is the first line; wait for it (or for the process to give up).
    const bool tls = std::find(args.begin(), args.end(), "--tls") != args.end();
    const size_t wantLines = 1 + (std::find(args.begin(), args.end(), "--stun") != args.end() ? 1 : 0) + (tls ? 1 : 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (static_cast<size_t>(std::count(m_lines.begin(), m_lines.end(), '\n')) < wantLines &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) != 1) continue;
        char buf[512];
        const ssize_t n = ::read(out[0], buf, sizeof(buf));
        if (n <= 0) break;
        m_lines.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "listening on ";
    if (m_lines.compare(0, prefix.size(), prefix) != 0) {
        ADD_FAILURE() << "quorva-cloudsim did not start: \"" << m_lines << "\"";
        return;
    }
    m_url = m_lines.substr(prefix.size(), m_lines.find('\n') - prefix.size());
    const std::string caPrefix = "\nca file ";
    const size_t ca = m_lines.find(caPrefix);
    if (ca != std::string::npos) {
        const size_t from = ca + caPrefix.size();
        m_caFile = m_lines.substr(from, m_lines.find('\n', from) - from);
    }
}

CloudSim::~CloudSim() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // A clean stop on the signal: the simulator never died on its own.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "quorva-cloudsim ended with status " << status;
}

uint16_t CloudSim::port() const { return static_cast<uint16_t>(std::stoi(m_url.substr(m_url.rfind(':') + 1))); }

HttpResult CloudSim::admin(const std::string& method, const std::string& path, const std::string& body) const {
    return Request(method, m_url + path, body, "", m_caFile);
}

Json CloudSim::state() const { return admin("GET", "/_sim/state").json(); }

bool CloudSim::putState(const cJSON* state) const { return admin("PUT", "/_sim/state", Print(state)).status == 200; }

Json CloudSim::journal() const { return admin("GET", "/_sim/journal").json(); }

bool CloudSim::fault(const std::string& rule) const { return admin("POST", "/_sim/faults", rule).status == 200; }

}  // namespace simtest
