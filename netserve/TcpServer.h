// A small TCP server on one IPv4 or IPv6 address: every accepted connection runs the handler
// on its own thread, up to a cap; beyond it a connection gets the overflow reply and is closed.
// Stopping wakes every handler blocked in the Connection helpers and joins them.
// The simulator and the tests' loopback servers (tests/support) share it.
#ifndef QUORVA_NETSERVE_TCP_SERVER_H
#define QUORVA_NETSERVE_TCP_SERVER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform_socket.h"

namespace netserve {

using ns_Zantor::netsock::SocketHandle;

class Connection {
public:
    Connection(SocketHandle fd, SocketHandle stopFd) : m_fd(fd), m_stopFd(stopFd) {}
    // Appends what arrives (at most max bytes); false on EOF, error, stop or timeoutMs of silence.
    bool readSome(std::string& out, size_t max = 65536, int timeoutMs = 10000);
    bool writeAll(const std::string& data);
    // Sleeps; false at once when the server stops or the peer goes away.
    bool sleepMs(int ms);
    // False once the server stops or the peer has hung up; does not wait.
    bool stillOpen();
    // Blocks until the peer closes, the server stops or maxMs pass.
    void waitForPeerClose(int maxMs);
    // Makes the close send a reset instead of an orderly shutdown.
    void resetOnClose();
    // Ends the sending side and reads and drops what the peer still sends (at most maxBytes,
    // for at most maxMs), so a reply sent before the whole request was read is not lost to a
    // reset when the handler closes.
    void drainAfterReply(int maxMs, size_t maxBytes);
    std::string peerAddress() const { return m_peer; }
    void setPeerAddress(std::string peer) { m_peer = std::move(peer); }
    SocketHandle fd() const { return m_fd; }
    SocketHandle stopFd() const { return m_stopFd; }  // readable once the server stops

private:
    int waitReadable(int timeoutMs);  // 1 readable, 0 timeout, -1 stop
    SocketHandle m_fd;
    SocketHandle m_stopFd;
    std::string m_peer;
};

struct ServerLimits {
    size_t maxConnections = 1024;  // handlers running at once
    // Sent to a connection beyond the cap, or accepted while the process is out of file
    // descriptors, before it is closed.
    std::string overflowReply =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: 45\r\n"
        "Connection: close\r\n\r\n{\"result\":1,\"error\":\"too many connections\"}\r\n";
};

class TcpServer {
public:
    using Handler = std::function<void(Connection&)>;

    // Binds host:port (port 0 picks one; a host with ':' is an IPv6 literal) and starts accepting; throws
    // std::runtime_error.
    TcpServer(const std::string& host, uint16_t port, Handler handler, ServerLimits limits = {});
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    uint16_t port() const { return m_port; }
    const std::string& host() const { return m_host; }
    size_t accepted() const { return m_accepted.load(); }  // connections so far
    size_t refused() const { return m_refused.load(); }    // given the overflow reply

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    struct Refusal {
        SocketHandle fd;
        std::chrono::steady_clock::time_point until;
    };
    void acceptLoop();
    size_t reapFinished();  // the handlers still running
    void refuse(SocketHandle fd);
    void drainRefused(const ns_Zantor::netsock::PollEntry* fds, size_t count);
    bool acceptFailed(int& backoffMs);

    ServerLimits m_limits;
    std::vector<Refusal> m_refusals;  // overflow replies sent, the peer's rest being read
    int m_spareFd = -1;               // given up to accept one connection when out of descriptors
    std::atomic<size_t> m_refused{0};

    Handler m_handler;
    std::string m_host;
    SocketHandle m_listenFd = ns_Zantor::netsock::kInvalidSocket;
    SocketHandle m_stopPipe[2] = {ns_Zantor::netsock::kInvalidSocket, ns_Zantor::netsock::kInvalidSocket};
    uint16_t m_port = 0;
    std::atomic<size_t> m_accepted{0};
    std::mutex m_workersMutex;
    std::list<std::unique_ptr<Worker>> m_workers;
    std::thread m_acceptThread;
};

}  // namespace netserve

#endif
