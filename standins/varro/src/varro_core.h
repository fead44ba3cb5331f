// What libvarroclient needs from libvarro: the tunnels, the scripted device world and the
// call record. Private to the two libraries; not installed with the public headers.
#ifndef VARRO_CORE_H
#define VARRO_CORE_H

#include "varro.h"

#include <cstdint>
#include <string>

namespace ns_Zantor {
namespace varro_core {

struct ServiceAddr {
    std::string host;
    uint16_t port = 0;
};

// What one connect attempt will do, fixed when the attempt starts.
struct ConnectPlan {
    int outcome = 0;          // VARRO_SIM_ outcome
    unsigned int delayMs = 0;
    bool known = false;       // the device is registered
    std::string peerID;
    ServiceAddr http;
    ServiceAddr rtsp;
};

// Appends one line to the call record.
VARRO_API void recordCall(const std::string& text);

// Writes through the log hook, if one is installed. Never call with a lock held.
VARRO_API void log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Returns once no hold of VarroSim_HoldDelete is set.
VARRO_API void waitDeleteHold();

// Whether Varro_CreateClientV4 is scripted to fail.
VARRO_API bool createClientRefused();

// A new tunnel (registered as live) or nullptr; destroyTunnel stops all its forwarding and
// frees it.
VARRO_API VARRO_TUNNEL_S* createTunnel();
VARRO_API void destroyTunnel(VARRO_TUNNEL_S* pstTunnel);

// Asks the peer service about the device and records what it says (services and outcomes)
// in the scripted world: the service VarroSim_UseService (or VARRO_SIM_SERVICE) names, else
// the client's cloud address ("host:port" or "http://host:port") when it is loopback and
// answers with a peer list. Call without any lock held.
VARRO_API void learnPeer(const std::string& deviceSN, const std::string& cloudAddress);

// variant 5 or 6.
VARRO_API ConnectPlan planConnect(int variant, int netMode, const std::string& deviceSN);

// Makes the plan's peer connected on the tunnel, so rules may forward to its services.
VARRO_API void attachPeer(VARRO_TUNNEL_S* pstTunnel, const ConnectPlan& plan);

}  // namespace varro_core
}  // namespace ns_Zantor

#endif  // VARRO_CORE_H
