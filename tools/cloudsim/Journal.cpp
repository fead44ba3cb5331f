/*
 * Keeps a numbered log of requests in memory, bounded by lines and bytes, and appends each line to
 * a file when one is open. add() redacts, formats, stores and then wakes waitFor(); readers filter
 * the stored lines by the fields kept beside them. One mutex guards the lines, their byte total,
 * the next number and the file. Numbers rise in the order of the lines and are not reused by
 * clear() or forgetFrom(), so a reader can go on from the last one it saw.
 */
#include "Journal.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "Faults.h"
#include "Http.h"
#include "Json.h"

namespace cloudsim {

namespace {

std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    // Seconds and milliseconds come from one clock reading; two readings could straddle a second
    // and give a time that jumps back.
    const long long millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

}  // namespace

Journal::~Journal() {
    if (m_file != nullptr) std::fclose(m_file);
}

bool Journal::openFile(const std::string& path, std::string& why) {
    // The new file is opened before the old one is closed, so a failure leaves the journal writing
    // where it did.
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) {
        why = "cannot open journal " + path + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file != nullptr) std::fclose(m_file);
    m_file = f;
    return true;
}

void Journal::add(const JournalEntry& e) {
    // A path or body beyond these is cut in the line (the head and body limits allow far more).
    constexpr size_t kMaxPath = 2048;
    constexpr size_t kMaxBody = 4096;
    // Redaction comes before the cut, since a shortened body would no longer parse as JSON. Both
    // run outside the lock, as they touch only the entry.
    const std::string query = RedactQuery(e.query);
    const std::string body = RedactBody(e.body);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The number is taken under the same lock as the push and the write, so memory and file hold
    // lines in number order.
    Kept k{m_next++, e.method, e.path.substr(0, kMaxPath), e.command, e.user, ""};
    Obj line;
    line.num("seq", static_cast<double>(k.seq)).str("time", UtcNow()).str("method", e.method).str("path", k.path);
    if (e.path.size() > kMaxPath) line.boolean("pathCut", true);
    if (!query.empty()) line.str("query", query.substr(0, kMaxPath));
    if (!e.command.empty()) line.str("command", e.command);
    if (!e.user.empty()) line.str("user", e.user);
    line.num("status", e.status);
    // A negative result means there was none and is written as null.
    if (e.result >= 0) {
        line.num("result", e.result);
    } else {
        line.item("result", cJSON_CreateNull());
    }
    line.num("ms", static_cast<double>(e.ms));
    if (!e.fault.empty()) line.str("fault", e.fault);
    if (!e.error.empty()) line.str("error", e.error.substr(0, kMaxPath));
    if (!body.empty()) {
        line.str("body", body.substr(0, kMaxBody));
        if (body.size() > kMaxBody) line.boolean("bodyCut", true);
    }
    k.line = PrintJson(line.get());
    if (m_file != nullptr) {
        std::fprintf(m_file, "%s\n", k.line.c_str());
        // Flushed line by line, so someone following the file sees each request at once.
        std::fflush(m_file);
    }
    // Counted before the move, which may leave k's strings empty.
    m_bytes += k.bytes();
    m_kept.push_back(std::move(k));
    // Oldest lines go first. A single line over kKeepBytes is dropped as well, though it is
    // already in the file.
    while (!m_kept.empty() && (m_kept.size() > kKeepLines || m_bytes > kKeepBytes)) {
        m_bytes -= m_kept.front().bytes();
        m_kept.pop_front();
    }
    m_added.notify_all();
}

long long Journal::waitFor(long long seq, int ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // True once line seq exists: waiting for 5 ends when m_next is 6. On a timeout the returned
    // number is still no greater than seq, which is how the caller tells.
    m_added.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_next > seq; });
    return m_next;
}

bool Journal::Matches(const Kept& k, const JournalFilter& f) {
    return k.seq >= f.since && (f.method.empty() || f.method == k.method) &&
           (f.command.empty() || f.command == k.command) && (f.user.empty() || f.user == k.user) &&
           (f.path.empty() || PathMatches(f.path, k.path));
}

std::string Journal::linesJson(const JournalFilter& filter, long long& next) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out = "[";
    size_t lines = 0;
    next = 0;
    for (const Kept& k : m_kept) {
        if (!Matches(k, filter)) continue;
        // next is the first matching line left out, to be passed as the following page's since; 0
        // means no more. With a limit above 0 the first match is taken even if it exceeds
        // kPageBytes, or paging would stick at it.
        if (lines >= filter.limit || (lines > 0 && out.size() + k.line.size() > kPageBytes)) {
            next = k.seq;
            break;
        }
        if (lines++ > 0) out += ',';
        out += k.line;
    }
    out += ']';
    return out;
}

// Counts all kept matches; filter.limit plays no part.
size_t Journal::count(const JournalFilter& filter) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const Kept& k : m_kept) n += Matches(k, filter) ? 1 : 0;
    return n;
}

void Journal::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kept.clear();
    m_bytes = 0;
}

long long Journal::nextSeq() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_next;
}

void Journal::forgetFrom(long long seq) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Numbers rise toward the back, so the first smaller one ends the search. Lines already in the
    // file stay there.
    while (!m_kept.empty() && m_kept.back().seq >= seq) {
        m_bytes -= m_kept.back().bytes();
        m_kept.pop_back();
    }
}

namespace {

// The secret names, case-blind: the value of a JSON member or a query parameter so named is
// hidden, whatever it holds. `part`: also a name holding the word ("newPassword", "apiKey").
struct SecretName {
    const char* word;
    bool part;
};
// Words must be in lower case, as IsSecret lowers the name before comparing. Short ones match only
// whole, or "p" would hide "path".
constexpr SecretName kSecretNames[] = {
    {"p", false},       {"pw", false},    {"pwd", false},   {"passwd", false}, {"authorization", false},
    {"password", true}, {"secret", true}, {"digest", true}, {"token", true},   {"key", true},
};

bool IsSecret(const std::string& name) {
    std::string k = name;
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const SecretName& s : kSecretNames) {
        if (s.part ? k.find(s.word) != std::string::npos : k == s.word) return true;
    }
    return false;
}

// In place, so a repeated member is hidden each time it appears; null when even "***" cannot
// be allocated.
void Hide(cJSON* m) {
    // Allocated through cJSON, because cJSON frees it with its own hooks when the document is
    // deleted.
    char* hidden = static_cast<char*>(cJSON_malloc(4));
    if (hidden != nullptr) std::memcpy(hidden, "***", 4);
    if (cJSON_IsString(m)) cJSON_free(m->valuestring);
    cJSON_Delete(m->child);  // an object's or array's members
    // Cleared so that deleting the document does not free the members a second time.
    m->child = nullptr;
    m->type = hidden != nullptr ? cJSON_String : cJSON_NULL;
    m->valuestring = hidden;
}

void RedactTree(cJSON* item) {
    for (cJSON* m = item->child; m != nullptr; m = m->next) {
        // A secret name hides its whole value, objects and arrays included. Array elements have no
        // name, so they are only searched for members further down.
        if (cJSON_IsObject(item) && m->string != nullptr && IsSecret(m->string)) {
            Hide(m);
        } else if (cJSON_IsObject(m) || cJSON_IsArray(m)) {
            RedactTree(m);
        }
    }
}

}  // namespace

std::string RedactBody(const std::string& body) {
    if (body.empty()) return "";
    std::string why;
    JsonPtr doc = ParseJson(body, why);
    // Without member names there is nothing to tell a secret by, so just the size is logged.
    if (!doc) return "(" + std::to_string(body.size()) + " bytes, not JSON)";
    RedactTree(doc.get());
    return PrintJson(doc.get());
}

std::string RedactQuery(const std::string& query) {
    if (query.empty()) return "";
    std::string out;
    for (size_t pos = 0;;) {
        const size_t end = query.find('&', pos);
        std::string item = query.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        const size_t eq = item.find('=');
        std::string name;
        // The decoded name is tested, so "pass%77ord=x" is hidden too; a malformed escape falls
        // back to the raw name. The line itself keeps the name as sent: "user=a&token=xyz" becomes
        // "user=a&token=***".
        if (eq != std::string::npos && !PercentDecode(item.substr(0, eq), name)) name = item.substr(0, eq);
        if (eq != std::string::npos && IsSecret(name)) item = item.substr(0, eq + 1) + "***";
        out += item;
        if (end == std::string::npos) return out;
        out += '&';
        pos = end + 1;
    }
}

}  // namespace cloudsim
