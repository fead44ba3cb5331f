#include "TcpServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace cloudsim {

namespace netsock = ns_Zantor::netsock;
using netsock::SockErr;

int Connection::waitReadable(int timeoutMs) {
    netsock::PollEntry fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        int n = netsock::Poll(fds, 2, timeoutMs);
        if (n < 0 && netsock::LastError() == SockErr::Interrupted) continue;
        if (n < 0) return -1;
        if (fds[1].revents != 0) return -1;
        return n == 0 ? 0 : 1;
    }
}

bool Connection::readSome(std::string& out, size_t max, int timeoutMs) {
    if (waitReadable(timeoutMs) != 1) return false;
    char buf[65536];
    const size_t want = max < sizeof(buf) ? max : sizeof(buf);
    const long n = netsock::Recv(m_fd, buf, want);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    return true;
}

bool Connection::writeAll(const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        const long n = netsock::Send(m_fd, data.data() + off, data.size() - off);
        if (n < 0 && netsock::LastError() == SockErr::Interrupted) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

bool Connection::sleepMs(int ms) {
    // The peer hanging up ends the wait as the server stopping does.
    netsock::PollEntry fds[2] = {{m_stopFd, POLLIN, 0}, {m_fd, netsock::kPollPeerClosed, 0}};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return true;
        int n = netsock::Poll(fds, 2, static_cast<int>(left));
        if (n < 0 && netsock::LastError() == SockErr::Interrupted) continue;
        if (n != 0) return false;
    }
}

void Connection::waitForPeerClose(int maxMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        std::string sink;
        if (waitReadable(static_cast<int>(left)) != 1) return;
        if (!readSome(sink, 65536, 0)) return;
    }
}

void Connection::drainAfterReply(int maxMs, size_t maxBytes) {
    netsock::ShutdownSend(m_fd);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    size_t dropped = 0;
    while (dropped < maxBytes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        std::string sink;
        if (!readSome(sink, 65536, static_cast<int>(left))) return;
        dropped += sink.size();
    }
}

void Connection::resetOnClose() {
    linger lg{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof(lg));
}

void ThrowSocketError(SocketHandle fd, const std::string& what, const std::string& host, uint16_t port) {
    const std::string why = what + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    netsock::Close(fd);
    throw std::runtime_error(why);
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

namespace {

// A socket of `type` bound to the numeric address host:port of `family`; port becomes the
// bound one.
SocketHandle BindFamily(int family, int type, const std::string& host, uint16_t& port, bool reuseAddress,
                        const std::string& what) {
    sockaddr_storage addr{};
    socklen_t size = 0;
    bool parsed = false;
    if (family == AF_INET6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        parsed = ::inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) == 1;
        size = sizeof(*a6);
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        parsed = ::inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1;
        size = sizeof(*a4);
    }
    if (!parsed)
        throw std::runtime_error((family == AF_INET6 ? "not an IPv6 address: " : "not an IPv4 address: ") + host);
    const SocketHandle fd = netsock::Open(family, type, 0);
    if (fd == netsock::kInvalidSocket) ThrowSocketError(fd, what, host, port);
    const int one = 1;
    if (family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&one), sizeof(one));
    if (reuseAddress) netsock::AllowRebind(fd);
    socklen_t len = size;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        ThrowSocketError(fd, what, host, port);
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return fd;
}

}  // namespace

SocketHandle BindIPv4(int type, const std::string& host, uint16_t& port, bool reuseAddress, const std::string& what) {
    return BindFamily(AF_INET, type, host, port, reuseAddress, what);
}

SocketHandle BindIPv6(int type, const std::string& host, uint16_t& port, bool reuseAddress, const std::string& what) {
    return BindFamily(AF_INET6, type, host, port, reuseAddress, what);
}

SocketHandle ConnectTo(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (!netsock::Startup() || ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0)
        return netsock::kInvalidSocket;
    SocketHandle fd = netsock::Open(res->ai_family, SOCK_STREAM, 0);
    if (fd != netsock::kInvalidSocket && ::connect(fd, res->ai_addr, static_cast<int>(res->ai_addrlen)) != 0) {
        netsock::Close(fd);
        fd = netsock::kInvalidSocket;
    }
    ::freeaddrinfo(res);
    return fd;
}

TcpServer::TcpServer(const std::string& host, uint16_t port, Handler handler, ServerLimits limits)
    : m_limits(std::move(limits)), m_handler(std::move(handler)), m_host(host) {
    m_port = port;
    m_spareFd = netsock::HoldSpare();
    // An address with a colon is an IPv6 literal (without brackets).
    m_listenFd = host.find(':') != std::string::npos ? BindIPv6(SOCK_STREAM, host, m_port, true, "cannot listen on ")
                                                     : BindIPv4(SOCK_STREAM, host, m_port, true, "cannot listen on ");
    if (::listen(m_listenFd, 128) != 0 || !netsock::OpenWakePair(m_stopPipe))
        ThrowSocketError(m_listenFd, "cannot listen on ", host, port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TcpServer::~TcpServer() {
    // The wake-up is never read: the read end stays readable for every poll, once and for all.
    netsock::SignalWake(m_stopPipe[1]);
    m_acceptThread.join();
    std::list<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(m_workersMutex);
        workers.swap(m_workers);
    }
    for (auto& w : workers) w->thread.join();
    for (const Refusal& r : m_refusals) netsock::Close(r.fd);
    netsock::ReleaseSpare(m_spareFd);
    netsock::Close(m_listenFd);
    netsock::CloseWakePair(m_stopPipe);
}

size_t TcpServer::reapFinished() {
    std::lock_guard<std::mutex> lock(m_workersMutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    return m_workers.size();
}

// Sends the overflow reply without blocking, ends the sending side and keeps the socket a
// second to read and drop the peer's request, so the reply is not lost to a reset.
void TcpServer::refuse(SocketHandle fd) {
    ++m_refused;
    netsock::SendNow(fd, m_limits.overflowReply.data(), m_limits.overflowReply.size());
    netsock::ShutdownSend(fd);
    constexpr size_t kMaxRefusals = 64;
    if (m_refusals.size() >= kMaxRefusals) {
        netsock::Close(fd);
        return;
    }
    m_refusals.push_back({fd, std::chrono::steady_clock::now() + std::chrono::seconds(1)});
}

void TcpServer::drainRefused(const netsock::PollEntry* fds, size_t count) {
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = count; i-- > 0;) {
        char sink[4096];
        bool done = now >= m_refusals[i].until;
        if (!done && fds[i].revents != 0) done = netsock::RecvNow(m_refusals[i].fd, sink, sizeof(sink)) <= 0;
        if (!done) continue;
        netsock::Close(m_refusals[i].fd);
        m_refusals.erase(m_refusals.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// accept() failed. Out of descriptors, the pending connection would keep the listening socket
// readable and the loop spinning: the spare descriptor is given up to take the connection and
// refuse it, and the loop waits a little longer each time until accepting works again.
bool TcpServer::acceptFailed(int& backoffMs) {
    if (netsock::LastError() != SockErr::NoResources) return true;
    if (m_spareFd >= 0) {
        netsock::ReleaseSpare(m_spareFd);
        m_spareFd = -1;
        const SocketHandle fd = netsock::Accept(m_listenFd);
        if (fd != netsock::kInvalidSocket) {
            netsock::SendNow(fd, m_limits.overflowReply.data(), m_limits.overflowReply.size());
            netsock::Close(fd);
            ++m_refused;
        }
        m_spareFd = netsock::HoldSpare();
    }
    netsock::PollEntry stop{m_stopPipe[0], POLLIN, 0};
    netsock::Poll(&stop, 1, backoffMs);
    backoffMs = backoffMs * 2 > 1000 ? 1000 : backoffMs * 2;
    return (stop.revents & POLLIN) == 0;
}

void TcpServer::acceptLoop() {
    int backoffMs = 10;
    std::vector<netsock::PollEntry> fds;
    for (;;) {
        fds.assign(m_refusals.size(), netsock::PollEntry{});
        for (size_t i = 0; i < m_refusals.size(); ++i) fds[i] = {m_refusals[i].fd, POLLIN, 0};
        fds.push_back({m_listenFd, POLLIN, 0});
        fds.push_back({m_stopPipe[0], POLLIN, 0});
        int n = netsock::Poll(fds.data(), fds.size(), m_refusals.empty() ? 1000 : 100);
        if (n < 0) {
            if (netsock::LastError() == SockErr::Interrupted) continue;
            return;
        }
        if (fds.back().revents != 0) return;
        const size_t running = reapFinished();
        drainRefused(fds.data(), m_refusals.size());
        if ((fds[fds.size() - 2].revents & POLLIN) == 0) continue;
        sockaddr_storage peer{};
        socklen_t len = sizeof(peer);
        const SocketHandle fd = netsock::Accept(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd == netsock::kInvalidSocket) {
            if (!acceptFailed(backoffMs)) return;
            continue;
        }
        backoffMs = 10;
        if (m_spareFd < 0) m_spareFd = netsock::HoldSpare();
        if (running >= m_limits.maxConnections) {
            refuse(fd);
            continue;
        }
        ++m_accepted;
        char text[INET6_ADDRSTRLEN] = {0};
        if (peer.ss_family == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof(text));
        else
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof(text));
        auto worker = std::make_unique<Worker>();
        Worker* pWorker = worker.get();
        const SocketHandle stopFd = m_stopPipe[0];
        const std::string peerText = text;
        try {
            pWorker->thread = std::thread([this, fd, stopFd, pWorker, peerText] {
                Connection conn(fd, stopFd);
                conn.setPeerAddress(peerText);
                try {
                    m_handler(conn);
                } catch (...) {
                }
                netsock::Close(fd);
                pWorker->done.store(true);
            });
        } catch (...) {
            refuse(fd);  // no thread to be had: answered like a connection beyond the cap
            continue;
        }
        std::lock_guard<std::mutex> lock(m_workersMutex);
        m_workers.push_back(std::move(worker));
    }
}

}  // namespace cloudsim
