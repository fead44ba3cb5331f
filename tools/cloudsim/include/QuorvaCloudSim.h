// QuorvaCloudSim.h: quorva-cloudsim for a host's GoogleTest tests, header only (Linux).
//
//   #include <QuorvaCloudSim.h>
//
//   class MyTest : public quorva::cloudsim::Test {};   // a simulator per test, stopped after it
//   TEST_F(MyTest, ListsDevices) {
//       // sim().url() is "http://127.0.0.1:N": give it to QUORVA_Login as szUrl.
//       ASSERT_GT(sim().addFault(R"({"call":"QUORVA_StartDeviceShare","fault":"result","result":18})"), 0);
//       ...
//       EXPECT_EQ(sim().journalCount("command=ShareSet"), 1);
//   }
//   class MyTests : public quorva::cloudsim::SuiteTest<MyTests> {};  // one simulator, restored per test
//
// quorva::cloudsim::Process starts the program (QUORVA_CLOUDSIM, else quorva-cloudsim on PATH)
// on a free loopback port, reads the address from its first line and stops it with SIGTERM,
// waiting at most a few seconds before SIGKILL, so a TearDown never hangs. The simulator
// never outlives the test program, however that ends (QuorvaSpawn.h, installed beside).
// Its typed calls (addFault, journalCount, advanceClock, snapshot, restore, state, device)
// read the admin API's JSON with quorva::cloudsim::Json, so the header needs nothing but
// GoogleTest and QuorvaSpawn.h.
#ifndef QUORVA_CLOUDSIM_HELPER_H
#define QUORVA_CLOUDSIM_HELPER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "QuorvaSpawn.h"

namespace quorva {
namespace cloudsim {

struct Reply {
    int status = 0;  // 0: no answer
    std::string headers;
    std::string body;
};

// A JSON value as the admin API answers it: read members by name, elements by index; a
// missing one reads as null (text "", number 0, flag false), so a chain never throws.
//   Json state = sim().state();
//   state["devices"][0]["nat"]["localIp"].text();
class Json {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    // Parses a whole text; a text that is no JSON gives null (ok() false).
    static Json parse(const std::string& text) {
        Json out;
        size_t at = 0;
        if (read(text, at, out, 0) && (skip(text, at), at == text.size())) return out;
        Json bad;
        bad.m_ok = false;
        return bad;
    }

    bool ok() const { return m_ok; }
    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    const std::string& text() const { return m_text; }  // a string's text ("" otherwise)
    double number() const { return m_number; }          // a number's value (0 otherwise)
    long long integer() const { return static_cast<long long>(m_number); }
    bool flag() const { return m_type == Type::Bool && m_number != 0; }
    size_t size() const { return m_type == Type::Array ? m_items.size() : m_members.size(); }
    bool has(const std::string& key) const { return find(key) != nullptr; }
    const Json& operator[](const std::string& key) const {
        const Json* m = find(key);
        return m != nullptr ? *m : none();
    }
    const Json& operator[](const char* key) const { return (*this)[std::string(key)]; }
    const Json& operator[](size_t i) const { return i < m_items.size() ? m_items[i] : none(); }
    const Json& operator[](int i) const { return i >= 0 ? (*this)[static_cast<size_t>(i)] : none(); }
    const std::vector<Json>& items() const { return m_items; }
    const std::vector<std::pair<std::string, Json>>& members() const { return m_members; }

private:
    static const Json& none() {
        static const Json kNull;
        return kNull;
    }
    const Json* find(const std::string& key) const {
        for (const auto& m : m_members) {
            if (m.first == key) return &m.second;
        }
        return nullptr;
    }
    static void skip(const std::string& s, size_t& at) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
    }
    static bool word(const std::string& s, size_t& at, const char* w) {
        const size_t n = std::strlen(w);
        if (s.compare(at, n, w) != 0) return false;
        at += n;
        return true;
    }
    static void utf8(std::string& out, unsigned long c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    static bool hex4(const std::string& s, size_t& at, unsigned long& v) {
        if (at + 4 > s.size()) return false;
        char* end = nullptr;
        const std::string digits = s.substr(at, 4);
        v = std::strtoul(digits.c_str(), &end, 16);
        at += 4;
        return end == digits.c_str() + 4;
    }
    static bool string(const std::string& s, size_t& at, std::string& out) {
        if (at >= s.size() || s[at] != '"') return false;
        for (++at; at < s.size(); ++at) {
            const char c = s[at];
            if (c == '"') {
                ++at;
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++at >= s.size()) return false;
            const char e = s[at];
            const char* const kPlain = "\"\\/bfnrt";
            const char* const kMeant = "\"\\/\b\f\n\r\t";
            const char* hit = std::strchr(kPlain, e);
            if (hit != nullptr && e != '\0') {
                out += kMeant[hit - kPlain];
                continue;
            }
            unsigned long code = 0;
            ++at;
            if (e != 'u' || !hex4(s, at, code)) return false;
            if (code >= 0xD800 && code < 0xDC00 && s.compare(at, 2, "\\u") == 0) {
                unsigned long low = 0;
                at += 2;
                if (!hex4(s, at, low)) return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            utf8(out, code);
            --at;
        }
        return false;
    }
    static bool read(const std::string& s, size_t& at, Json& out, int depth) {
        skip(s, at);
        if (at >= s.size() || depth > 200) return false;
        const char c = s[at];
        if (c == '{' || c == '[') {
            out.m_type = c == '{' ? Type::Object : Type::Array;
            ++at;
            skip(s, at);
            if (at < s.size() && s[at] == (c == '{' ? '}' : ']')) return ++at, true;
            for (;;) {
                Json item;
                std::string key;
                if (c == '{') {
                    skip(s, at);
                    if (!string(s, at, key)) return false;
                    skip(s, at);
                    if (at >= s.size() || s[at++] != ':') return false;
                }
                if (!read(s, at, item, depth + 1)) return false;
                if (c == '{') {
                    out.m_members.emplace_back(key, item);
                } else {
                    out.m_items.push_back(item);
                }
                skip(s, at);
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                return at < s.size() && s[at++] == (c == '{' ? '}' : ']');
            }
        }
        if (c == '"') return out.m_type = Type::String, string(s, at, out.m_text);
        if (word(s, at, "true")) return out.m_type = Type::Bool, out.m_number = 1, true;
        if (word(s, at, "false")) return out.m_type = Type::Bool, true;
        if (word(s, at, "null")) return true;
        char* end = nullptr;
        out.m_number = std::strtod(s.c_str() + at, &end);
        if (end == s.c_str() + at) return false;
        at = static_cast<size_t>(end - s.c_str());
        out.m_type = Type::Number;
        return true;
    }

    Type m_type = Type::Null;
    bool m_ok = true;
    double m_number = 0;
    std::string m_text;
    std::vector<Json> m_items;
    std::vector<std::pair<std::string, Json>> m_members;
};

// A device of the state (GET /_sim/devices/NAME): its usual fields, and the whole record.
struct Device {
    bool found = false;  // false: no such device
    std::string name, displayName, sn, owner, registerCode, ip;
    bool online = false;
    long long id = 0, type = 0, orgId = 0;
    Json record;  // every member, "nat", "tunnel" and "channels" included
};

class Process {
public:
    // Starts quorva-cloudsim with args (e.g. {"--fixture", "my.json", "--seed", "7"}) on
    // 127.0.0.1:0. running() tells whether it printed its address; error() why not.
    explicit Process(std::vector<std::string> args = {}, std::string program = "") {
        if (program.empty()) {
            const char* env = std::getenv("QUORVA_CLOUDSIM");
            program = env != nullptr && *env != '\0' ? env : "quorva-cloudsim";
        }
        std::vector<std::string> argv = {program, "--listen", "127.0.0.1:0"};
        argv.insert(argv.end(), args.begin(), args.end());
        // --tls adds a line naming the CA file, --stun one naming the STUN address.
        size_t wantLines = 1;
        for (const std::string& a : args) wantLines += a == "--stun" || a == "--tls" ? 1 : 0;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            m_error = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        // Its stdout is the pipe; its stderr stays the test program's.
        SpawnOutput output;
        output.out = out[1];
        m_pid = SpawnChild(argv, output);
        const int spawnErrno = errno;
        ::close(out[1]);
        if (m_pid <= 0) {
            ::close(out[0]);
            m_pid = -1;
            m_error = "cannot start " + program + ": " + std::strerror(spawnErrno);
            return;
        }
        std::string& lines = m_lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')) < wantLines &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            char buf[256];
            const ssize_t n = ::read(out[0], buf, sizeof(buf));
            if (n <= 0) break;
            lines.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);  // nothing else is written there
        const std::string prefix = "listening on ";
        if (lines.compare(0, prefix.size(), prefix) != 0) {
            m_error = program + " did not start (it writes why on stderr)";
            stop();
            return;
        }
        m_url = lines.substr(prefix.size(), lines.find('\n') - prefix.size());
        const std::string caPrefix = "\nca file ";
        const size_t ca = lines.find(caPrefix);
        if (ca != std::string::npos) {
            const size_t from = ca + caPrefix.size();
            m_caFile = lines.substr(from, lines.find('\n', from) - from);
        }
    }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running() const { return m_pid > 0 && !m_url.empty(); }
    const std::string& url() const { return m_url; }  // "http://127.0.0.1:N"
    const std::string& error() const { return m_error; }
    const std::string& lines() const { return m_lines; }    // the first lines it printed
    const std::string& caFile() const { return m_caFile; }  // with --tls: the CA that verifies it
    pid_t pid() const { return m_pid; }

    // Names the simulator to the tunnel stand-in of this process (VARRO_SIM_SERVICE). Rarely
    // needed: the stand-in asks the loopback cloud address the SDK hands it, this simulator.
    void serveTunnelPeers() const { ::setenv("VARRO_SIM_SERVICE", m_url.c_str(), 1); }

    // SIGTERM, then SIGKILL after graceMs; the exit status as waitpid gives it (-1: none).
    int stop(int graceMs = 5000) {
        const int status = EndChild(m_pid, SIGTERM, graceMs);
        m_pid = -1;
        return status;
    }

    // One request to the simulator (its admin API under /_sim/, or the cloud's own paths),
    // HTTP/1.1 over loopback with Connection: close; plain http only (status 0 with --tls:
    // use an https client with caFile()).
    Reply admin(const std::string& method, const std::string& target, const std::string& body = "",
                int timeoutMs = 10000) const {
        Reply r;
        const size_t colon = m_url.rfind(':');
        if (!running() || colon == std::string::npos || m_url.compare(0, 7, "http://") != 0) return r;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(std::atoi(m_url.c_str() + colon + 1)));
        ::inet_pton(AF_INET, m_url.substr(7, colon - 7).c_str(), &addr.sin_addr);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            if (fd >= 0) ::close(fd);
            return r;
        }
        const std::string request =
            method + " " + target + " HTTP/1.1\r\nHost: " + m_url.substr(7) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        std::string wire;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, timeoutMs) != 1) break;
                char buf[16384];
                const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
                if (n <= 0) break;
                wire.append(buf, static_cast<size_t>(n));
            }
        }
        ::close(fd);
        const size_t headEnd = wire.find("\r\n\r\n");
        if (wire.compare(0, 9, "HTTP/1.1 ") != 0 || headEnd == std::string::npos) return r;
        r.status = std::atoi(wire.c_str() + 9);
        r.headers = wire.substr(0, headEnd);
        r.body = wire.substr(headEnd + 4);
        return r;
    }

    // Back to the fixture's state, no fault rules, an empty journal.
    bool reset() const {
        return admin("POST", "/_sim/reset").status == 200 && admin("DELETE", "/_sim/journal").status == 200;
    }

    // Typed calls of the admin API. A refused request is a test failure (ADD_FAILURE with
    // the simulator's reason) and gives the value noted.

    // Adds a fault rule (a JSON object, e.g. R"({"call":"QUORVA_GetDeviceNatInfo","fault":"reset"})");
    // its ID, 0 when refused.
    long long addFault(const std::string& rule) const {
        const Json r = checked("POST", "/_sim/faults", rule);
        return r["ids"][0].integer();
    }
    // How many journal lines match the filter, a query such as "command=ShareSet&user=bob" or
    // "path=/v2/m&method=GET" (empty: all kept lines); -1 when refused.
    long long journalCount(const std::string& filter = "") const {
        const Json r = checked("GET", "/_sim/journal/count" + (filter.empty() ? "" : "?" + filter));
        return r.has("count") ? r["count"].integer() : -1;
    }
    // The journal lines the filter matches (one page: add "limit=N" for more than 1000).
    Json journal(const std::string& filter = "") const {
        return checked("GET", "/_sim/journal" + (filter.empty() ? "" : "?" + filter));
    }
    // Moves the simulated clock on by `seconds` (pulls whose time ran out end); the new clock,
    // 0 when refused.
    long long advanceClock(long long seconds) const {
        return checked("POST", "/_sim/clock", "{\"advance\":" + std::to_string(seconds) + "}")["clock"].integer();
    }
    // A named snapshot in memory (state, clock, fault rules, generators, journal position),
    // and back to it in one call.
    bool snapshot(const std::string& name = "start") const {
        return checked("POST", "/_sim/snapshots/" + name)["ok"].flag();
    }
    bool restore(const std::string& name = "start") const {
        return checked("POST", "/_sim/snapshots/" + name + "/restore")["ok"].flag();
    }
    Json state() const { return checked("GET", "/_sim/state"); }
    // A device by its user name or serial number; found false when the state has none.
    Device device(const std::string& name) const {
        Device d;
        const Reply r = admin("GET", "/_sim/devices/" + name);
        if (r.status != 200) return d;
        d.record = Json::parse(r.body);
        d.found = d.record.ok();
        const Json& j = d.record;
        d.name = j["name"].text();
        d.displayName = j["displayName"].text();
        d.sn = j["sn"].text();
        d.owner = j["owner"].text();
        d.registerCode = j["registerCode"].text();
        d.ip = j["ip"].text();
        d.online = j["online"].flag();
        d.id = j["id"].integer();
        d.type = j["type"].integer();
        d.orgId = j["orgId"].integer();
        return d;
    }

private:
    // One admin request whose reply must be 2xx JSON; else a test failure and null.
    Json checked(const std::string& method, const std::string& target, const std::string& body = "") const {
        const Reply r = admin(method, target, body);
        const Json j = Json::parse(r.body);
        if (r.status < 200 || r.status >= 300 || !j.ok()) {
            ADD_FAILURE() << method << " " << target << ": " << (r.status == 0 ? "no answer" : std::to_string(r.status))
                          << " " << j["error"].text();
            return Json();
        }
        return j;
    }

    pid_t m_pid = -1;
    std::string m_url;
    std::string m_error;
    std::string m_lines;
    std::string m_caFile;
};

// A GoogleTest fixture with a simulator per test. Override args() to pass options (a fixture
// of your own: {"--fixture", "tests/my.json"}).
class Test : public ::testing::Test {
protected:
    virtual std::vector<std::string> args() const { return {}; }
    void SetUp() override {
        m_sim.reset(new Process(args()));
        ASSERT_TRUE(m_sim->running()) << m_sim->error();
    }
    void TearDown() override { m_sim.reset(); }
    Process& sim() { return *m_sim; }

private:
    std::unique_ptr<Process> m_sim;
};

// One simulator for every test of a suite, back to how it started before each test (one
// restore of a snapshot taken at the start): fast where a simulator per test is not needed.
//   class MyTests : public quorva::cloudsim::SuiteTest<MyTests> {
//   public:
//       static std::vector<std::string> suiteArgs() { return {"--fixture", "tests/my.json"}; }  // optional
//   };
// A SetUp of its own calls SuiteTest::SetUp() first.
template <class Suite>
class SuiteTest : public ::testing::Test {
public:
    static std::vector<std::string> suiteArgs() { return {}; }
    static void SetUpTestSuite() {
        process().reset(new Process(Suite::suiteArgs()));
        if (process()->running()) process()->snapshot(startName());
    }
    static void TearDownTestSuite() { process().reset(); }

protected:
    void SetUp() override {
        ASSERT_TRUE(process() && process()->running()) << (process() ? process()->error() : "no simulator");
        ASSERT_TRUE(process()->restore(startName()));
    }
    Process& sim() { return *process(); }

private:
    static const char* startName() { return "suite-start"; }
    static std::unique_ptr<Process>& process() {
        static std::unique_ptr<Process> shared;
        return shared;
    }
};

}  // namespace cloudsim
}  // namespace quorva

#endif
