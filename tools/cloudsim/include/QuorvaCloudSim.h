// QuorvaCloudSim.h: quorva-cloudsim for a host's GoogleTest tests, header only (POSIX).
//
//   #include <QuorvaCloudSim.h>
//
//   class MyTest : public quorva::cloudsim::Test {};   // a simulator per test, stopped after it
//   TEST_F(MyTest, ListsDevices) {
//       // sim().url() is "http://127.0.0.1:N": give it to QUORVA_Login as szUrl.
//       ASSERT_EQ(sim().admin("POST", "/_sim/faults", R"({"command":"ShareSet","fault":"result","result":18})").status,
//       200);
//   }
//
// quorva::cloudsim::Process starts the program (QUORVA_CLOUDSIM, else quorva-cloudsim on PATH)
// on a free loopback port, reads the address from its first line and stops it with SIGTERM,
// waiting at most a few seconds before SIGKILL, so a TearDown never hangs.
#ifndef QUORVA_CLOUDSIM_HELPER_H
#define QUORVA_CLOUDSIM_HELPER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace quorva {
namespace cloudsim {

struct Reply {
    int status = 0;  // 0: no answer
    std::string headers;
    std::string body;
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
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(&a[0]);
        cargv.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            m_error = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int rc = ::posix_spawnp(&m_pid, argv[0].c_str(), &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            m_pid = -1;
            m_error = "cannot start " + program + ": " + std::strerror(rc);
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

    // Points the tunnel stand-in of this process at the simulator (VARRO_SIM_SERVICE). The
    // simulator's STUN offers no NAT behaviour discovery to measure the NAT type with, so the
    // stand-in answers "open" (VARRO_SIM_NAT_TYPE=2) unless the host set a type itself.
    void serveTunnelPeers() const {
        ::setenv("VARRO_SIM_SERVICE", m_url.c_str(), 1);
        ::setenv("VARRO_SIM_NAT_TYPE", "2", 0);
    }

    // SIGTERM, then SIGKILL after graceMs; the exit status as waitpid gives it (-1: none).
    int stop(int graceMs = 5000) {
        if (m_pid <= 0) return -1;
        ::kill(m_pid, SIGTERM);
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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

private:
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

}  // namespace cloudsim
}  // namespace quorva

#endif
