// Helpers for tests of the tunnel wrapper and connections: the call record of the tunnel
// stand-in, and a plain TCP client for the local ports a tunnel forwards.
#ifndef QUORVA_TESTS_TUNNEL_SUPPORT_H
#define QUORVA_TESTS_TUNNEL_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qtest {

// The calls the tunnel stand-in recorded, oldest first.
std::vector<std::string> Calls();
std::vector<std::string> CallsStartingWith(const std::string& prefix);
size_t CountCalls(const std::string& prefix);
bool HasCall(const std::string& call);
// The NAT-type probe of strServer: the older call while the STUN variant flag is 1, else the newer one.
std::string ProbeCall(const std::string& strServer);

// Sends `request` to 127.0.0.1:port and reads until `until` arrived (until the peer closes
// when empty); "" when nothing could be connected.
std::string Exchange(uint32_t port, const std::string& request, const std::string& until = "");
bool Refused(uint32_t port);
// First port after `last` that nobody holds now (what a fresh counter should hand out).
uint32_t FirstFreeAfter(uint32_t last);

}  // namespace qtest

#endif
