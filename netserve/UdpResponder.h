// A responder on one IPv4 UDP address: each datagram that arrives goes to the handler with
// its sender, and what the handler gives back (unless empty) is sent to that sender. One
// thread answers; the destructor wakes and joins it.
#ifndef QUORVA_NETSERVE_UDP_RESPONDER_H
#define QUORVA_NETSERVE_UDP_RESPONDER_H

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform_socket.h"

namespace netserve {

class UdpResponder {
public:
    // The sender's address and port in host order.
    using Handler = std::function<std::string(const std::string& datagram, uint32_t ip, uint16_t port)>;

    // Binds host:port (port 0 picks one) and starts answering; throws std::runtime_error, the
    // text `what` followed by "host:port: reason".
    UdpResponder(const std::string& host, uint16_t port, Handler handler, const std::string& what);
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    uint16_t port() const { return m_port; }
    // Stops answering and joins the thread (the destructor does it too); once only matters.
    void stop();
    // Sends one datagram from this responder's address (host order), beside its own answers.
    void sendTo(const std::string& datagram, uint32_t ip, uint16_t port) const;

private:
    void loop();
    Handler m_handler;
    ns_Zantor::netsock::SocketHandle m_fd = ns_Zantor::netsock::kInvalidSocket;
    ns_Zantor::netsock::SocketHandle m_stopPipe[2] = {ns_Zantor::netsock::kInvalidSocket,
                                                      ns_Zantor::netsock::kInvalidSocket};
    uint16_t m_port = 0;
    std::thread m_thread;
};

}  // namespace netserve

#endif
