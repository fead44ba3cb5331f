// A STUN responder (RFC 5389 Binding over UDP): answers each binding request with the
// sender's address as XOR-MAPPED-ADDRESS and MAPPED-ADDRESS.
#ifndef QUORVA_CLOUDSIM_STUN_H
#define QUORVA_CLOUDSIM_STUN_H

#include <cstdint>
#include <memory>
#include <string>

#include "UdpResponder.h"

namespace cloudsim {

class StunResponder {
public:
    // Binds host:port over UDP; throws std::runtime_error.
    StunResponder(const std::string& host, uint16_t port);
    uint16_t port() const { return m_responder.port(); }

private:
    netserve::UdpResponder m_responder;
};

// A responder on `port` of a loopback address no other simulator holds: the first address of
// 127.77.0.0/16 that binds, tried from one picked by the process ID on (at most 1024 tries);
// null when none binds. `host` gets the address.
std::unique_ptr<StunResponder> StunOnOwnLoopback(uint16_t port, std::string& host);

// The reply to one datagram, or "" when it is no binding request.
std::string StunAnswer(const std::string& request, uint32_t ipHostOrder, uint16_t port);

}  // namespace cloudsim

#endif
