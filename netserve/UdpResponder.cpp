#include "UdpResponder.h"

#include "Address.h"

namespace netserve {

namespace netsock = ns_Zantor::netsock;

UdpResponder::UdpResponder(const std::string& host, uint16_t port, Handler handler, const std::string& what)
    : m_handler(std::move(handler)) {
    m_port = port;
    m_fd = BindIPv4(SOCK_DGRAM, host, m_port, false, what);
    if (!netsock::OpenWakePair(m_stopPipe)) ThrowSocketError(m_fd, what, host, port);
    m_thread = std::thread([this] { loop(); });
}

void UdpResponder::stop() {
    // As in TcpServer: the wake-up is never read, so the loop sees it on every poll.
    if (!m_thread.joinable()) return;
    netsock::SignalWake(m_stopPipe[1]);
    m_thread.join();
}

UdpResponder::~UdpResponder() {
    stop();
    netsock::CloseWakePair(m_stopPipe);
    netsock::Close(m_fd);
}

void UdpResponder::sendTo(const std::string& datagram, uint32_t ip, uint16_t port) const {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(ip);
    peer.sin_port = htons(port);
    ::sendto(m_fd, datagram.data(), static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&peer),
             sizeof(peer));
}

void UdpResponder::loop() {
    for (;;) {
        netsock::PollEntry fds[2] = {{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        const int n = netsock::Poll(fds, 2, -1);
        if (n < 0 && netsock::LastError() == netsock::SockErr::Interrupted) continue;
        if (n < 0 || fds[1].revents != 0) return;
        char buf[2048];
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        const auto got =
            ::recvfrom(m_fd, buf, static_cast<int>(sizeof(buf)), 0, reinterpret_cast<sockaddr*>(&peer), &len);
        if (got <= 0) continue;
        const std::string reply =
            m_handler(std::string(buf, static_cast<size_t>(got)), ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port));
        if (!reply.empty()) sendTo(reply, ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port));
    }
}

}  // namespace netserve
