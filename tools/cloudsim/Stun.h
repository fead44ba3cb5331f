// A STUN responder (RFC 5389 Binding over UDP): answers each binding request with the
// sender's address as XOR-MAPPED-ADDRESS and MAPPED-ADDRESS.
#ifndef QUORVA_CLOUDSIM_STUN_H
#define QUORVA_CLOUDSIM_STUN_H

#include <cstdint>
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

// The reply to one datagram, or "" when it is no binding request.
std::string StunAnswer(const std::string& request, uint32_t ipHostOrder, uint16_t port);

}  // namespace cloudsim

#endif
