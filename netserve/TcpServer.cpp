/*
 * Accepts connections on one thread and runs the handler for each on a thread of its own. The stop
 * pipe ties the parts together: the accept loop and the Connection methods that wait poll its read
 * end beside their sockets, so a single wake-up from the destructor ends them all. The accept loop
 * also joins finished workers, drains refused connections and manages the spare descriptor. Those
 * refusals and the spare need no lock, because other code touches them only before that thread
 * starts or after it is joined.
 */
#include "TcpServer.h"

#include <chrono>

#include "Address.h"

namespace netserve {

namespace netsock = ns_Zantor::netsock;
using netsock::SockErr;

int Connection::waitReadable(int timeoutMs) {
    netsock::PollEntry fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        int n = netsock::Poll(fds, 2, timeoutMs);
        if (n < 0 && netsock::LastError() == SockErr::Interrupted) continue;
        if (n < 0) return -1;
        // Stop is tested before the socket, so it wins over data that arrived at the same moment.
        // A result of 1 also covers a hang-up or socket error, which the following Recv then
        // reports.
        if (fds[1].revents != 0) return -1;
        return n == 0 ? 0 : 1;
    }
}

bool Connection::readSome(std::string& out, size_t max, int timeoutMs) {
    if (waitReadable(timeoutMs) != 1) return false;
    char buf[65536];
    // One call does at most one receive: a max of 100000 still yields no more than 65536 bytes, so
    // callers that need more must loop.
    const size_t want = max < sizeof(buf) ? max : sizeof(buf);
    const long n = netsock::Recv(m_fd, buf, want);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    return true;
}

bool Connection::writeAll(const std::string& data) {
    size_t off = 0;
    // Send may take only part of the data, so off advances by what was taken. Empty data succeeds
    // without a send.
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
    // The end is fixed once and the time left is worked out on each pass, so interruptions do not
    // lengthen the sleep.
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

bool Connection::stillOpen() {
    netsock::PollEntry fds[2] = {{m_stopFd, POLLIN, 0}, {m_fd, netsock::kPollPeerClosed, 0}};
    // A poll that fails also counts as not open, since only a result of 0 gives true.
    return netsock::Poll(fds, 2, 0) == 0;
}

void Connection::waitForPeerClose(int maxMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        std::string sink;
        if (waitReadable(static_cast<int>(left)) != 1) return;
        // What the peer sends is read and dropped: left in the socket, it would make every poll
        // return at once and hide the end of file behind it. The timeout is 0 because waitReadable
        // has just reported the socket ready.
        if (!readSome(sink, 65536, 0)) return;
    }
}

void Connection::drainAfterReply(int maxMs, size_t maxBytes) {
    // Ending the sending side shows the peer that the reply is complete; when it closes in turn,
    // readSome returns false and the drain ends early.
    netsock::ShutdownSend(m_fd);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    size_t dropped = 0;
    // The limit is tested between reads, so the last one may pass it: with maxBytes 100000, two
    // full reads drop 131072.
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
    // Linger switched on with zero seconds makes the later close discard unsent data and send the
    // reset.
    linger lg{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof(lg));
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
    // Started last, because acceptLoop uses the listening socket, the stop pipe and the spare set
    // up above.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TcpServer::~TcpServer() {
    // The wake-up is never read: the read end stays readable for every poll, once and for all.
    netsock::SignalWake(m_stopPipe[1]);
    // Joined before the worker list is taken, so that no new worker can appear afterwards. The
    // descriptors are closed last, when no thread can still be polling them.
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
        // Setting done is the last thing a worker does, so this join is brief and never waits for
        // a running handler.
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
    // Bounds the descriptors a flood can hold: with 64 refusals waiting, the next socket is closed
    // at once without its second of draining.
    if (m_refusals.size() >= kMaxRefusals) {
        netsock::Close(fd);
        return;
    }
    m_refusals.push_back({fd, std::chrono::steady_clock::now() + std::chrono::seconds(1)});
}

void TcpServer::drainRefused(const netsock::PollEntry* fds, size_t count) {
    const auto now = std::chrono::steady_clock::now();
    // Goes backwards so that erasing entry i leaves the lower indexes of m_refusals matched with
    // those of fds.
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
    // True tells the loop to go on, false to stop. Other errors concern a single attempt and need
    // no pause.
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
    // Only the stop pipe is polled, so a shutdown cuts the pause short while pending connections
    // do not.
    netsock::Poll(&stop, 1, backoffMs);
    // Starting from 10 the waits are 20, 40 and so on up to 640; the next doubling, 1280, is cut
    // to 1000. A successful accept sets it back to 10.
    backoffMs = backoffMs * 2 > 1000 ? 1000 : backoffMs * 2;
    return (stop.revents & POLLIN) == 0;
}

void TcpServer::acceptLoop() {
    int backoffMs = 10;
    std::vector<netsock::PollEntry> fds;
    for (;;) {
        // Rebuilt on each pass in a fixed order: the refusals, then the listening socket, then the
        // stop pipe. The index arithmetic below and drainRefused depend on it.
        fds.assign(m_refusals.size(), netsock::PollEntry{});
        for (size_t i = 0; i < m_refusals.size(); ++i) fds[i] = {m_refusals[i].fd, POLLIN, 0};
        fds.push_back({m_listenFd, POLLIN, 0});
        fds.push_back({m_stopPipe[0], POLLIN, 0});
        // The shorter timeout lets refusals expire close to their one-second limit; the longer one
        // still gets finished workers joined on an idle server.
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
        // Tries again for a spare that acceptFailed could not get back.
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
        // The thread keeps this raw pointer. It stays valid when the unique_ptr moves into the
        // list, and a Worker is destroyed only after its thread is joined, or if the thread never
        // started.
        Worker* pWorker = worker.get();
        const SocketHandle stopFd = m_stopPipe[0];
        const std::string peerText = text;
        try {
            pWorker->thread = std::thread([this, fd, stopFd, pWorker, peerText] {
                Connection conn(fd, stopFd);
                conn.setPeerAddress(peerText);
                // An exception leaving a thread function would end the whole process, so a failing
                // handler costs only its own connection.
                try {
                    m_handler(conn);
                } catch (...) {
                }
                // The socket is closed here, whatever way the handler ended, so handlers must not
                // close it themselves.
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

}  // namespace netserve
