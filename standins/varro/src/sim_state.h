// The scripted world of the tunnel stand-in and the live tunnels, shared by the library's
// operations and the simulation controls.
#ifndef VARRO_SIM_STATE_H
#define VARRO_SIM_STATE_H

#include "port_forward.h"
#include "varro_core.h"
#include "varro_sim.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct VARRO_TUNNEL_S {
    std::mutex mtx;
    bool closed = false;
    std::map<std::string, ns_Zantor::varro_core::ConnectPlan> peers;  // connected peers by identifier
    std::vector<std::unique_ptr<ns_Zantor::varro_core::PortForward>> forwards;
};

namespace ns_Zantor {
namespace varro_core {

struct Outcome {
    int outcome = 0;  // VARRO_SIM_CONNECTED
    unsigned int delayMs = 0;
};

constexpr int kNetModes = 3;

struct Device {
    std::string peerID;
    ServiceAddr http;
    ServiceAddr rtsp;
    bool ownOutcomes = false;  // learnt from the peer service: these outcomes, not the scripted ones
    Outcome outcomes[2][kNetModes];
};

struct RuleScript {
    int result = 0;
    int timesLeft = 0;  // <= 0 with always set: every call
    bool always = false;
};

// The probes' answer once their queue is empty: measured unless a default is scripted.
constexpr int kMeasureNatType = VARRO_SIM_PROBE_MEASURE;

struct SimState {
    std::mutex mtx;
    std::map<std::string, Device> devices;
    Outcome outcomes[2][kNetModes];  // [0] V5, [1] V6
    std::map<std::string, RuleScript> rules;
    std::deque<int> probeQueue[2];
    int probeDefault[2] = {kMeasureNatType, kMeasureNatType};
    int payLoadResult = 0;
    int natTypeResult = 0;
    bool createClientFail = false;
    bool deleteHold = false;
    std::condition_variable deleteCv;  // signalled when deleteHold is lifted
    std::deque<std::string> calls;  // a deque keeps each text in place while it grows
    std::map<VARRO_TUNNEL_S*, std::shared_ptr<VARRO_TUNNEL_S>> tunnels;
    std::string serviceUrl;  // peer service ("http://host:port"), "" for none

    void resetScripts();
};

// Process-wide; never destroyed, so threads still running at exit find it intact.
SimState& sim();

// The live tunnel behind a handle, or nullptr.
std::shared_ptr<VARRO_TUNNEL_S> findTunnel(VARRO_TUNNEL_S* pstTunnel);

// Stops the given forwards; call without any lock held.
void stopForwards(std::vector<std::unique_ptr<PortForward>>& forwards);

// Removes the log hook installed by Varro_SetLogFunc.
void clearLogHook();

// The peer service named by VARRO_SIM_SERVICE, or "".
std::string serviceFromEnvironment();

// The probes' default answer: the number VARRO_SIM_NAT_TYPE names, else measurement.
int probeDefaultFromEnvironment();

// "(null)" for a NULL text.
std::string textOf(const char* psz);

}  // namespace varro_core
}  // namespace ns_Zantor

#endif  // VARRO_SIM_STATE_H
