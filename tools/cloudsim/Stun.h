// A STUN responder (RFC 5389 Binding over UDP): answers each binding request with the
// sender's address as XOR-MAPPED-ADDRESS and MAPPED-ADDRESS. On a loopback address it also
// offers NAT behaviour discovery (RFC 5780): it answers on the port after its own and on a
// second loopback address (127.A+1.B.C for 127.A.B.C) at both ports, names that other
// address in OTHER-ADDRESS, its own in RESPONSE-ORIGIN, and answers a CHANGE-REQUEST from the
// address and port it asks for, so a NAT-type probe measures "open" against it.
#ifndef QUORVA_CLOUDSIM_STUN_H
#define QUORVA_CLOUDSIM_STUN_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "UdpResponder.h"

namespace cloudsim {

class StunResponder {
public:
    // Binds host:port over UDP (and the other addresses where it can); throws
    // std::runtime_error when host:port cannot be bound.
    StunResponder(const std::string& host, uint16_t port);
    // Every socket's thread ends before any socket goes: each may answer from the others.
    ~StunResponder();
    StunResponder(const StunResponder&) = delete;
    StunResponder& operator=(const StunResponder&) = delete;
    uint16_t port() const { return m_sockets[0]->port(); }

private:
    struct Address {
        uint32_t ip = 0;  // host order
        uint16_t port = 0;
    };
    std::string answer(size_t at, const std::string& request, uint32_t ip, uint16_t port);

    // [0] the address asked, [1] its port after, [2] the other IP at the port, [3] at the port
    // after: the index's bit 0 is "other port", bit 1 "other IP". [1..3] empty without them.
    std::unique_ptr<netserve::UdpResponder> m_sockets[4];
    Address m_addresses[4];
    std::atomic<bool> m_ready{false};
};

// A responder on `port` of a loopback address no other simulator holds: the first address of
// 127.77.0.0/16 that binds, tried from one picked by the process ID on (at most 1024 tries);
// null when none binds. `host` gets the address.
std::unique_ptr<StunResponder> StunOnOwnLoopback(uint16_t port, std::string& host);

// The reply to one datagram, or "" when it is no binding request.
std::string StunAnswer(const std::string& request, uint32_t ipHostOrder, uint16_t port);

}  // namespace cloudsim

#endif
