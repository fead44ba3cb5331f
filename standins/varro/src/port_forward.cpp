#include "port_forward.h"

#include <cstring>
#include <system_error>

namespace ns_Zantor {
namespace varro_core {
namespace {

constexpr size_t kMaxConnections = 64;     // per forwarded port; more are refused
constexpr int kServiceConnectTimeoutMs = 5000;
constexpr size_t kRelayBufferSize = 16 * 1024;

using netsock::kInvalidSocket;
using netsock::SockErr;
using netsock::SocketHandle;

bool sendAll(SocketHandle fd, const char* pData, size_t len) {
    while (len > 0) {
        const long n = netsock::Send(fd, pData, len);
        if (n < 0) {
            if (netsock::LastError() == SockErr::Interrupted) continue;
            return false;
        }
        pData += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<PortForward> PortForward::open(uint16_t port, const ServiceAddr& target,
                                               const std::string& ruleName) {
    if (port == 0) return nullptr;
    const SocketHandle fd = netsock::Open(AF_INET, SOCK_STREAM, 0, true);
    if (fd == kInvalidSocket) return nullptr;
    // Lets the port be taken again while old relayed connections sit in TIME_WAIT; a port
    // another socket listens on still fails to bind.
    netsock::AllowRebind(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!netsock::Bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) || !netsock::Listen(fd, 16)) {
        netsock::Close(fd);
        return nullptr;
    }
    SocketHandle wake[2];
    if (!netsock::OpenWakePair(wake)) {
        netsock::Close(fd);
        return nullptr;
    }
    std::unique_ptr<PortForward> forward;
    try {
        forward.reset(new PortForward(fd, wake, port, target, ruleName));
        forward->m_acceptThread = std::thread(&PortForward::acceptLoop, forward.get());
    } catch (...) {
        if (forward) {
            forward->m_stopped = true;  // nothing to join; the destructor closes the descriptors
        } else {
            netsock::Close(fd);
            netsock::CloseWakePair(wake);
        }
        return nullptr;
    }
    return forward;
}

PortForward::PortForward(SocketHandle listenFd, SocketHandle (&wake)[2], uint16_t port, const ServiceAddr& target,
                         const std::string& ruleName)
    : m_listenFd(listenFd),
      m_wake{wake[0], wake[1]},
      m_port(port),
      m_target(target),
      m_ruleName(ruleName) {}

PortForward::~PortForward() {
    stop();
    netsock::Close(m_listenFd);
    netsock::CloseWakePair(m_wake);
}

void PortForward::stop() {
    if (m_stopped.exchange(true)) return;
    // The byte is never read, so every poll on m_wake[0] sees it from now on.
    netsock::SignalWake(m_wake[1]);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    // No new connections now; wake relays that are blocked in send().
    for (auto& conn : m_connections) {
        std::lock_guard<std::mutex> lock(conn->mtx);
        if (conn->clientFd != kInvalidSocket) netsock::ShutdownBoth(conn->clientFd);
        if (conn->serviceFd != kInvalidSocket) netsock::ShutdownBoth(conn->serviceFd);
    }
    for (auto& conn : m_connections) {
        if (conn->thread.joinable()) conn->thread.join();
    }
    m_connections.clear();
    netsock::Close(m_listenFd);
    m_listenFd = kInvalidSocket;
    log(3, "forward %s 127.0.0.1:%u closed", m_ruleName.c_str(), static_cast<unsigned>(m_port));
}

void PortForward::reapFinished() {
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if ((*it)->done) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void PortForward::acceptLoop() {
    for (;;) {
        netsock::PollEntry pfd[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int pr = netsock::Poll(pfd, 2, -1);
        if (pr < 0) {
            if (netsock::LastError() == SockErr::Interrupted) continue;
            break;
        }
        if (pfd[1].revents != 0) break;
        if ((pfd[0].revents & POLLIN) == 0) continue;
        const SocketHandle clientFd = netsock::Accept(m_listenFd);
        if (clientFd == kInvalidSocket) {
            if (netsock::LastError() == SockErr::NoResources) {
                // Out of descriptors: back off instead of spinning on the pending connection.
                netsock::PollEntry wake{m_wake[0], POLLIN, 0};
                (void)netsock::Poll(&wake, 1, 100);
            }
            continue;
        }
        reapFinished();
        if (m_connections.size() >= kMaxConnections) {
            netsock::Close(clientFd);
            log(2, "forward %s 127.0.0.1:%u: too many connections, refused one", m_ruleName.c_str(),
                static_cast<unsigned>(m_port));
            continue;
        }
        try {
            auto conn = std::make_unique<Connection>();
            conn->clientFd = clientFd;
            Connection* raw = conn.get();
            m_connections.push_back(std::move(conn));
            try {
                raw->thread = std::thread(&PortForward::relay, this, raw);
            } catch (...) {
                m_connections.pop_back();
                throw;
            }
        } catch (...) {
            netsock::Close(clientFd);
        }
    }
}

SocketHandle PortForward::connectService(Connection* pConn) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    const std::string service = std::to_string(m_target.port);
    const netsock::AddressList found(m_target.host.c_str(), service.c_str(), hints);
    if (found.first() == nullptr) return kInvalidSocket;
    SocketHandle connected = kInvalidSocket;
    for (const addrinfo* ai = found.first(); ai != nullptr && connected == kInvalidSocket && !m_stopped;
         ai = ai->ai_next) {
        const SocketHandle fd = netsock::Open(ai->ai_family, ai->ai_socktype, ai->ai_protocol, true);
        if (fd == kInvalidSocket) continue;
        {
            std::lock_guard<std::mutex> lock(pConn->mtx);
            pConn->serviceFd = fd;
        }
        bool ok = false;
        if (netsock::Connect(fd, ai->ai_addr, ai->ai_addrlen)) {
            ok = true;
        } else if (netsock::LastError() == SockErr::InProgress || netsock::LastError() == SockErr::WouldBlock) {
            netsock::PollEntry pfd[2] = {{fd, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
            int pr;
            do {
                pr = netsock::Poll(pfd, 2, kServiceConnectTimeoutMs);
            } while (pr < 0 && netsock::LastError() == SockErr::Interrupted);
            if (pr > 0 && pfd[1].revents == 0 && (pfd[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
                ok = netsock::Connected(fd);
            }
        }
        if (ok && netsock::SetBlocking(fd, true)) {
            connected = fd;
        } else {
            std::lock_guard<std::mutex> lock(pConn->mtx);
            netsock::Close(fd);
            pConn->serviceFd = kInvalidSocket;
        }
    }
    return connected;
}

void PortForward::relay(Connection* pConn) {
    const SocketHandle clientFd = pConn->clientFd;
    const SocketHandle serviceFd = connectService(pConn);
    if (serviceFd == kInvalidSocket) {
        if (!m_stopped) {
            log(2, "forward %s 127.0.0.1:%u: service %s:%u unreachable", m_ruleName.c_str(),
                static_cast<unsigned>(m_port), m_target.host.c_str(), static_cast<unsigned>(m_target.port));
        }
    } else {
        char buf[kRelayBufferSize];
        bool clientOpen = true;   // still reading from the client
        bool serviceOpen = true;  // still reading from the service
        bool failed = false;
        while ((clientOpen || serviceOpen) && !failed) {
            // A side already read to its end is left out of the poll, or its hang-up would
            // wake the poll again and again (the wake-up entry comes first, the open sides after).
            netsock::PollEntry pfd[3] = {{m_wake[0], POLLIN, 0}};
            struct Direction {
                SocketHandle from;
                SocketHandle to;
                bool& open;
                netsock::PollEntry* in;
            } dirs[2] = {{clientFd, serviceFd, clientOpen, nullptr}, {serviceFd, clientFd, serviceOpen, nullptr}};
            size_t count = 1;
            for (Direction& d : dirs) {
                d.in = d.open ? &pfd[count++] : nullptr;
                if (d.in != nullptr) *d.in = {d.from, POLLIN, 0};
            }
            const int pr = netsock::Poll(pfd, count, -1);
            if (pr < 0) {
                if (netsock::LastError() == SockErr::Interrupted) continue;
                break;
            }
            if (pfd[0].revents != 0) break;
            for (Direction& d : dirs) {
                if (failed || d.in == nullptr || d.in->revents == 0) continue;
                const long n = netsock::Recv(d.from, buf, sizeof(buf));
                if (n > 0) {
                    failed = !sendAll(d.to, buf, static_cast<size_t>(n));
                } else if (n == 0) {
                    d.open = false;
                    netsock::ShutdownSend(d.to);  // pass the end of this direction on
                } else if (netsock::LastError() != SockErr::Interrupted && netsock::LastError() != SockErr::WouldBlock) {
                    failed = true;
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(pConn->mtx);
        netsock::Close(pConn->clientFd);
        pConn->clientFd = kInvalidSocket;
        netsock::Close(pConn->serviceFd);
        pConn->serviceFd = kInvalidSocket;
    }
    pConn->done = true;
}

}  // namespace varro_core
}  // namespace ns_Zantor
