// NAT behaviour discovery (RFC 5780) against one STUN server, classified in the RFC 3489
// terms of varro.h.
#ifndef VARRO_NAT_PROBE_H
#define VARRO_NAT_PROBE_H

#include <cstdint>

namespace ns_Zantor {
namespace varro_core {

// pszServer is "host" (port usDefaultPort) or "host:port". A VARRO_NAT_TYPE_ value, or
// VARRO_NAT_TYPE_UNKNOWN when the server cannot be asked or does not offer the tests.
int MeasureNatType(const char* pszServer, uint16_t usDefaultPort);

}  // namespace varro_core
}  // namespace ns_Zantor

#endif  // VARRO_NAT_PROBE_H
