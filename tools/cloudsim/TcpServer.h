// A small TCP server on one IPv4 or IPv6 address: every accepted connection runs the handler on its
// own thread. Stopping wakes every handler blocked in the Connection helpers and joins them.
// The simulator and the tests' loopback servers (tests/support) share it.
#ifndef QUORVA_CLOUDSIM_TCP_SERVER_H
#define QUORVA_CLOUDSIM_TCP_SERVER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace cloudsim {

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to the IPv4 address host:port (port 0
// picks one, and `port` becomes the bound one). Throws std::runtime_error, the text `what`
// followed by "host:port: reason".
int BindIPv4(int type, const std::string& host, uint16_t& port, bool reuseAddress, const std::string& what);
// The same for an IPv6 address (a literal without brackets), IPv6 only.
int BindIPv6(int type, const std::string& host, uint16_t& port, bool reuseAddress, const std::string& what);
// A TCP socket connected to the numeric address host:port (IPv4, or IPv6 without brackets),
// or -1.
int ConnectTo(const std::string& host, uint16_t port);
// Closes fd and throws `what` followed by "host:port: " and errno's text.
[[noreturn]] void ThrowSocketError(int fd, const std::string& what, const std::string& host, uint16_t port);
// Whether an address text (as TcpServer takes or Connection::peerAddress gives it) is loopback:
// 127.0.0.0/8 or ::1.
inline bool IsLoopbackAddress(const std::string& host) { return host.compare(0, 4, "127.") == 0 || host == "::1"; }
// Reason phrase of an HTTP status line ("Status" for a status without one here).
const char* ReasonPhrase(int status);

class Connection {
public:
    Connection(int fd, int stopFd) : m_fd(fd), m_stopFd(stopFd) {}
    // Appends what arrives (at most max bytes); false on EOF, error, stop or timeoutMs of silence.
    bool readSome(std::string& out, size_t max = 65536, int timeoutMs = 10000);
    bool writeAll(const std::string& data);
    // Sleeps; false at once when the server stops or the peer goes away.
    bool sleepMs(int ms);
    // Blocks until the peer closes, the server stops or maxMs pass.
    void waitForPeerClose(int maxMs);
    // Makes the close send a reset instead of an orderly shutdown.
    void resetOnClose();
    std::string peerAddress() const { return m_peer; }
    void setPeerAddress(std::string peer) { m_peer = std::move(peer); }
    int fd() const { return m_fd; }
    int stopFd() const { return m_stopFd; }  // readable once the server stops

private:
    int waitReadable(int timeoutMs);  // 1 readable, 0 timeout, -1 stop
    int m_fd;
    int m_stopFd;
    std::string m_peer;
};

class TcpServer {
public:
    using Handler = std::function<void(Connection&)>;

    // Binds host:port (port 0 picks one; a host with ':' is an IPv6 literal) and starts accepting; throws
    // std::runtime_error.
    TcpServer(const std::string& host, uint16_t port, Handler handler);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    uint16_t port() const { return m_port; }
    const std::string& host() const { return m_host; }
    size_t accepted() const { return m_accepted.load(); }  // connections so far

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void acceptLoop();
    void reapFinished();

    Handler m_handler;
    std::string m_host;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<size_t> m_accepted{0};
    std::mutex m_workersMutex;
    std::list<std::unique_ptr<Worker>> m_workers;
    std::thread m_acceptThread;
};

}  // namespace cloudsim

#endif
