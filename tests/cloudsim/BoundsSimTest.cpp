// Hostile clients against real sockets: many connections, a client sending its head a byte at
// a time, a process out of file descriptors, ambiguous framing, a body too large sent anyway.
// The simulator answers each with a bounded cost and keeps serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "SimFixture.h"

namespace simtest {
namespace {

// Returns a connected loopback socket that the caller must close, or -1. Success means that the
// kernel finished the handshake; the simulator may not have accepted the connection yet.
int Connect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the peer sends until it closes or waitMs pass.
std::string ReadAll(int fd, int waitMs = 10000) {
    std::string out;
    // The deadline is fixed once for the whole read, so a peer that sends little by little cannot
    // extend it. The steady clock keeps it free of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // A timeout and a poll error both return what has come so far. An empty result therefore
        // does not tell a silent peer from one that closed without a reply.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) return out;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

// Sends the raw bytes and reads until the simulator closes, so a connection left open costs the
// full default wait of ten seconds. An empty text means no connection or no answer.
std::string Exchange(uint16_t port, const std::string& raw) {
    const int fd = Connect(port);
    if (fd < 0) return "";
    ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    std::string reply = ReadAll(fd);
    ::close(fd);
    return reply;
}

// Without a line end, find gives npos and the whole text comes back; an empty reply gives an empty
// line.
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// Reads one number from the process's status file, or -1 when the key is absent. The colon is part
// of the match, so a key that merely begins another key's name is not taken for it.
long ProcField(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// Gives user plus system CPU time in clock ticks for a live process. The command name may hold
// spaces, so counting starts after the last ")": in "7 (a b) S 1" the remaining text begins at
// "S", which is field 3. Fields 14 and 15 are the two times.
long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return utime + stime;
}

// The count includes the "." and ".." entries, hence the 2 taken off. The directory handle opened
// here belongs to the test process and does not add to the result.
size_t OpenFds(pid_t pid) {
    size_t n = 0;
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) return 0;
    while (::readdir(dir) != nullptr) ++n;
    ::closedir(dir);
    return n - 2;
}

// Retries a plain request until it is served (handlers that just ended are reaped first).
bool ServedAgain(const CloudSim& sim) {
    // Up to 50 tries with 100 ms between them give the simulator about five seconds, plus the time
    // of the requests, to free what the closed clients held.
    for (int i = 0; i < 50; ++i) {
        if (Request("GET", sim.url() + "/_sim/info").status == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The blank line that ends a head is missing, so a client that sends this keeps its connection
// waiting for more. Senders take one off sizeof to leave out the terminating NUL.
const char kPartialHead[] = "GET /v2/m HTTP/1.1\r\nHost: x\r\n";

// Four unfinished heads fill the cap of 4, and the 60 second head timeout keeps them there for the
// whole test.
TEST(CloudSimBounds, ConnectionsBeyondTheCapGet503WithoutAThreadEach) {
    CloudSim sim({"--max-connections", "4", "--head-timeout", "60000"});
    ASSERT_TRUE(sim.running());
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(Connect(sim.port()));
        ::send(idle.back(), kPartialHead, sizeof(kPartialHead) - 1, MSG_NOSIGNAL);
    }
    // All hundred connections are opened before the first is read, so they wait together. They
    // send nothing, so the 503 must come without a request.
    std::vector<int> extra;
    for (int i = 0; i < 100; ++i) extra.push_back(Connect(sim.port()));
    for (int fd : extra) {
        EXPECT_EQ(StatusLine(ReadAll(fd)), "HTTP/1.1 503 Service Unavailable");
        ::close(fd);
    }
    // The main, accept and signal threads and one per served connection, plus the device services.
    EXPECT_LT(ProcField(sim.pid(), "Threads"), 4 + 20);
    for (int fd : idle) ::close(fd);
    EXPECT_TRUE(ServedAgain(sim));
}

TEST(CloudSimBounds, AHeadSentAByteAtATimeIsCutAtItsDeadline) {
    CloudSim sim({"--head-timeout", "300"});
    ASSERT_TRUE(sim.running());
    const int fd = Connect(sim.port());
    const std::string line = "GET /v2/m HTTP/1.1\r\n";
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    // With up to 50 ms of waiting after each byte, the 208 bytes would take about ten seconds. The
    // 300 ms limit must fall early in that, which it would not if each byte restarted it.
    const std::string head = "X-Slow: " + std::string(200, 'a');
    std::string reply;
    for (size_t i = 0; i < head.size() && reply.empty(); ++i) {
        ::send(fd, &head[i], 1, MSG_NOSIGNAL);
        reply = ReadAll(fd, 50);
    }
    ::close(fd);
    EXPECT_EQ(StatusLine(reply), "HTTP/1.1 408 Request Timeout");
    Json lines = sim.journal();
    const cJSON* last = cJSON_GetArrayItem(lines.get(), cJSON_GetArraySize(lines.get()) - 1);
    EXPECT_EQ(TextOf(last, "status"), "408");
    // The request line arrived whole before the slow header, so the journal can still name the
    // method and path.
    EXPECT_EQ(TextOf(last, "method") + " " + TextOf(last, "path"), "GET /v2/m");
    EXPECT_NE(TextOf(last, "error").find("not complete within 300 ms"), std::string::npos) << Print(last);
}

TEST(CloudSimBounds, OutOfDescriptorsClientsGet503AndServingRecovers) {
    CloudSim sim({"--head-timeout", "60000"});
    ASSERT_TRUE(sim.running());
    // The limit is set on the running child from outside: the descriptors it has open now plus
    // six. Twenty clients are more than that leaves room for.
    const rlimit low{OpenFds(sim.pid()) + 6, OpenFds(sim.pid()) + 6};
    ASSERT_EQ(::prlimit(sim.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    std::vector<int> idle;
    std::string reply;
    // Each client stays open to hold its descriptor and gets 300 ms to be answered; the first
    // reply ends the loop.
    for (int i = 0; i < 20 && reply.empty(); ++i) {
        idle.push_back(Connect(sim.port()));
        ::send(idle.back(), kPartialHead, sizeof(kPartialHead) - 1, MSG_NOSIGNAL);
        reply = ReadAll(idle.back(), 300);
    }
    EXPECT_EQ(StatusLine(reply), "HTTP/1.1 503 Service Unavailable");
    // Out of descriptors, a waiting client costs no spinning: well under a core.
    const int waiting = Connect(sim.port());
    // Half the ticks of one second is half a core: at 100 ticks a second the bound is 50. A loop
    // that retried accept without a pause would use about all 100.
    const long before = CpuTicks(sim.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(CpuTicks(sim.pid()) - before, sysconf(_SC_CLK_TCK) / 2);
    ::close(waiting);
    for (int fd : idle) ::close(fd);
    EXPECT_TRUE(ServedAgain(sim));
}

TEST(CloudSimBounds, AmbiguousFramingAndControlCharactersAreRefused) {
    using namespace std::string_literals;
    CloudSim sim;
    ASSERT_TRUE(sim.running());
    const std::string login = R"({"t":"Register","u":"alice","p":"alice-pass"})";
    const std::string cl = "Content-Length: " + std::to_string(login.size()) + "\r\n";
    const struct {
        std::string raw;
        const char* status;
        const char* why;
    } cases[] = {
        {"POST /v2/s HTTP/1.1\r\n" + cl + "Content-Length: 3\r\n\r\n" + login, "HTTP/1.1 400", "conflicting"},
        {"POST /v2/s HTTP/1.1\r\n" + cl + cl + "\r\n" + login, "HTTP/1.1 200", ""},
        {"POST /v2/s HTTP/1.1\r\nContent-Length: 16\r\n\r\n{\"t\":\"Reg\0ster\"}"s, "HTTP/1.1 400",
         "raw control character"},
        {"POST /v2/s HTTP/1.1\r\nContent-Length: 21\r\n\r\n{\"t\":\"Reg\\u0000ster\"}", "HTTP/1.1 400",
         "NUL character"},
        {"POST /v2/s HTTP/1.1\r\nContent-Length: 3\r\n\r\n\0{}"s, "HTTP/1.1 400", "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::string reply = Exchange(sim.port(), c.raw);
        EXPECT_EQ(reply.substr(0, 12), c.status) << reply;
        // The accepted row has an empty reason, which find locates at position 0, so the check
        // passes there.
        EXPECT_NE(reply.find(c.why), std::string::npos) << reply;
    }
}

// The client sends its body before reading anything. Closing a TCP socket with unread input resets
// the connection, which can discard the reply, so the simulator has to keep taking input for the
// 413 to arrive.
TEST(CloudSimBounds, A413ReachesAClientThatKeepsSending) {
    CloudSim sim;
    ASSERT_TRUE(sim.running());
    const int fd = Connect(sim.port());
    const size_t size = 4 * 1024 * 1024;
    const std::string head = "POST /v2/s HTTP/1.1\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(65536, 'x');
    // A send may take part of a chunk, so the real count is added; the bytes are all alike, so
    // starting a fresh chunk does no harm. A failed send ends the loop but the reply is still
    // read.
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    const std::string reply = ReadAll(fd);
    ::close(fd);
    EXPECT_EQ(StatusLine(reply), "HTTP/1.1 413 Payload Too Large");
    EXPECT_NE(reply.find("larger than the limit"), std::string::npos);
}

}  // namespace
}  // namespace simtest
