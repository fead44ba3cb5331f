/*
 * Accepts TCP clients on a loopback port and copies bytes between each of them and a connection of
 * its own to the target service. open() starts one accept thread, which starts a relay thread per
 * client; the relay makes the service connection itself, so a slow service does not delay the next
 * accept. The accept loop and the relays share a pipe as their stop signal. stop() makes the pipe
 * readable, joins the accept thread, shuts the sockets down and then joins the relays, and that
 * order is what lets the connection list go without a lock.
 */
#include "port_forward.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace ns_Zantor {
namespace varro_core {
namespace {

constexpr size_t kMaxConnections = 64;     // per forwarded port; more are refused
// Counts for each resolved address, not for the whole attempt: a host with three silent addresses
// can take 15 seconds.
constexpr int kServiceConnectTimeoutMs = 5000;
constexpr size_t kRelayBufferSize = 16 * 1024;

// send() may take only part of the data, so the rest is offered again: of 16384 bytes with 10000
// taken, the next round sends the remaining 6384. The socket has to be blocking, as EAGAIN counts
// as failure here. MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE
// that would end the process.
bool sendAll(int fd, const char* pData, size_t len) {
    while (len > 0) {
        ssize_t n = send(fd, pData, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        pData += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool setBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

std::unique_ptr<PortForward> PortForward::open(uint16_t port, const ServiceAddr& target,
                                               const std::string& ruleName) {
    // With port 0 the kernel would pick a port itself, and port() would still report 0.
    if (port == 0) return nullptr;
    // Non-blocking, so accept4() cannot hang when a pending connection disappears between poll and
    // accept.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    // Lets the port be taken again while old relayed connections sit in TIME_WAIT; a port
    // another socket listens on still fails to bind.
    int one = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return nullptr;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<PortForward> forward;
    // Until the constructor has finished, the three descriptors belong to this function; after
    // that they belong to the object. The handler tells the two cases apart by whether forward is
    // set, so each descriptor is closed once.
    try {
        forward.reset(new PortForward(fd, wake[0], wake[1], port, target, ruleName));
        forward->m_acceptThread = std::thread(&PortForward::acceptLoop, forward.get());
    } catch (...) {
        if (forward) {
            forward->m_stopped = true;  // nothing to join; the destructor closes the descriptors
        } else {
            close(fd);
            close(wake[0]);
            close(wake[1]);
        }
        return nullptr;
    }
    return forward;
}

PortForward::PortForward(int listenFd, int wakeRead, int wakeWrite, uint16_t port, const ServiceAddr& target,
                         const std::string& ruleName)
    : m_listenFd(listenFd),
      m_wakeRead(wakeRead),
      m_wakeWrite(wakeWrite),
      m_port(port),
      m_target(target),
      m_ruleName(ruleName) {}

// After a full stop() m_listenFd is already -1; it is still open here only when open() failed to
// start the thread. The pipe goes last, because the threads poll it until they are joined.
PortForward::~PortForward() {
    stop();
    if (m_listenFd >= 0) close(m_listenFd);
    close(m_wakeRead);
    close(m_wakeWrite);
}

// Only the first call does the work; a later one returns at once.
void PortForward::stop() {
    if (m_stopped.exchange(true)) return;
    // The byte is never read, so every poll on m_wakeRead sees it from now on.
    const char byte = 'x';
    while (write(m_wakeWrite, &byte, 1) < 0 && errno == EINTR) {
    }
    // Has to come before the loops below, since the accept thread adds to and erases from
    // m_connections without a lock.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    // No new connections now; wake relays that are blocked in send().
    for (auto& conn : m_connections) {
        // The relay closes its descriptors and sets them to -1 under the same mutex, so shutdown()
        // cannot hit a number that has been reused for another file.
        std::lock_guard<std::mutex> lock(conn->mtx);
        if (conn->clientFd >= 0) shutdown(conn->clientFd, SHUT_RDWR);
        if (conn->serviceFd >= 0) shutdown(conn->serviceFd, SHUT_RDWR);
    }
    // The joins run without conn->mtx, which a relay still needs to close its sockets.
    for (auto& conn : m_connections) {
        if (conn->thread.joinable()) conn->thread.join();
    }
    m_connections.clear();
    close(m_listenFd);
    m_listenFd = -1;
    log(3, "forward %s 127.0.0.1:%u closed", m_ruleName.c_str(), static_cast<unsigned>(m_port));
}

// Runs on the accept thread, just after a client was accepted, so a finished connection keeps its
// entry until the next client or stop(). done is the last thing a relay sets, hence the join
// hardly waits.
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
        pollfd pfd[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        int pr = poll(pfd, 2, -1);
        if (pr < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked before the listener, so that no further client is taken once stop() has begun.
        if (pfd[1].revents != 0) break;
        if ((pfd[0].revents & POLLIN) == 0) continue;
        // On Linux the new socket does not inherit O_NONBLOCK from the listener; it is blocking,
        // as sendAll() needs.
        int clientFd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (clientFd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: back off instead of spinning on the pending connection.
                pollfd wake{m_wakeRead, POLLIN, 0};
                (void)poll(&wake, 1, 100);
            }
            continue;
        }
        reapFinished();
        // Finished relays were removed just before, so with 64 entries of which 3 are done the
        // count is 61 and the client is taken.
        if (m_connections.size() >= kMaxConnections) {
            close(clientFd);
            log(2, "forward %s 127.0.0.1:%u: too many connections, refused one", m_ruleName.c_str(),
                static_cast<unsigned>(m_port));
            continue;
        }
        try {
            auto conn = std::make_unique<Connection>();
            conn->clientFd = clientFd;
            Connection* raw = conn.get();
            m_connections.push_back(std::move(conn));
            // If the thread cannot start, the entry is dropped and the outer handler closes
            // clientFd. Connection has no destructor that closes descriptors, so this does not
            // close it twice.
            try {
                raw->thread = std::thread(&PortForward::relay, this, raw);
            } catch (...) {
                m_connections.pop_back();
                throw;
            }
        } catch (...) {
            close(clientFd);
        }
    }
}

// Tries the resolved addresses in order and returns the first connected socket, switched back to
// blocking, or -1. Each attempt is also published in pConn->serviceFd so that stop() can reach it.
int PortForward::connectService(Connection* pConn) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(m_target.port);
    if (getaddrinfo(m_target.host.c_str(), service.c_str(), &hints, &res) != 0) return -1;
    int connected = -1;
    for (addrinfo* ai = res; ai != nullptr && connected < 0 && !m_stopped; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        {
            std::lock_guard<std::mutex> lock(pConn->mtx);
            pConn->serviceFd = fd;
        }
        bool ok = false;
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd pfd[2] = {{fd, POLLOUT, 0}, {m_wakeRead, POLLIN, 0}};
            int pr;
            do {
                pr = poll(pfd, 2, kServiceConnectTimeoutMs);
            } while (pr < 0 && errno == EINTR);
            // A timeout (pr is 0) and a stop signal both leave ok false.
            if (pr > 0 && pfd[1].revents == 0 && (pfd[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
                int err = 0;
                socklen_t len = sizeof(err);
                // Being writable only means that the attempt has ended; a refused connection wakes
                // the poll too. SO_ERROR tells success from failure.
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
        if (ok && setBlocking(fd)) {
            connected = fd;
        } else {
            std::lock_guard<std::mutex> lock(pConn->mtx);
            close(fd);
            pConn->serviceFd = -1;
        }
    }
    freeaddrinfo(res);
    return connected;
}

// Body of a connection's thread. One buffer is enough for both directions, because each chunk is
// sent in full before the next recv().
void PortForward::relay(Connection* pConn) {
    const int clientFd = pConn->clientFd;
    const int serviceFd = connectService(pConn);
    if (serviceFd < 0) {
        if (!m_stopped) {
            log(2, "forward %s 127.0.0.1:%u: service %s:%u unreachable", m_ruleName.c_str(),
                static_cast<unsigned>(m_port), m_target.host.c_str(), static_cast<unsigned>(m_target.port));
        }
    } else {
        char buf[kRelayBufferSize];
        bool clientOpen = true;   // still reading from the client
        bool serviceOpen = true;  // still reading from the service
        bool failed = false;
        // Each direction ends on its own: a client that shuts down its sending side after a
        // request still gets the whole answer, as serviceOpen keeps the loop going.
        while ((clientOpen || serviceOpen) && !failed) {
            // A side already read to its end is left out of the poll, or its hang-up would
            // wake the poll again and again.
            pollfd pfd[3] = {{clientOpen ? clientFd : -1, POLLIN, 0},
                             {serviceOpen ? serviceFd : -1, POLLIN, 0},
                             {m_wakeRead, POLLIN, 0}};
            int pr = poll(pfd, 3, -1);
            if (pr < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (pfd[2].revents != 0) break;
            struct Direction {
                pollfd& in;
                int from;
                int to;
                bool& open;
            } dirs[2] = {{pfd[0], clientFd, serviceFd, clientOpen}, {pfd[1], serviceFd, clientFd, serviceOpen}};
            for (Direction& d : dirs) {
                // A hang-up or error without POLLIN also gets to recv(), which then reports the
                // end or the error.
                if (failed || !d.open || d.in.revents == 0) continue;
                ssize_t n = recv(d.from, buf, sizeof(buf), 0);
                if (n > 0) {
                    failed = !sendAll(d.to, buf, static_cast<size_t>(n));
                } else if (n == 0) {
                    d.open = false;
                    shutdown(d.to, SHUT_WR);  // pass the end of this direction on
                } else if (errno != EINTR && errno != EAGAIN) {
                    failed = true;
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(pConn->mtx);
        close(pConn->clientFd);
        pConn->clientFd = -1;
        if (pConn->serviceFd >= 0) close(pConn->serviceFd);
        pConn->serviceFd = -1;
    }
    // Must stay last: once it is set, reapFinished() may join this thread and free pConn.
    pConn->done = true;
}

}  // namespace varro_core
}  // namespace ns_Zantor
