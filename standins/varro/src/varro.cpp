// Operations of the tunnel core and the services libvarroclient builds on.

#include "varro.h"

#include "nat_probe.h"
#include "sim_state.h"
#include "varro_sim.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ns_Zantor {
namespace varro_core {
namespace {

std::atomic<VARRO_LOG_FUNC> g_logHook{nullptr};

const char* const kRuleHttp = "HttpPort";
const char* const kRuleRtsp = "RTSPPort";

int addRule(VARRO_TUNNEL_S* pstTunnel, const char* pszPeerID, const char* pszRuleName, unsigned short usLocalPort) {
    if (pszPeerID == nullptr || pszRuleName == nullptr) {
        log(1, "Varro_AddT2URule: missing peer or rule name");
        return VARRO_RULE_GIVE_UP;
    }
    const bool isHttp = std::strcmp(pszRuleName, kRuleHttp) == 0;
    if (!isHttp && std::strcmp(pszRuleName, kRuleRtsp) != 0) {
        log(1, "Varro_AddT2URule: unknown rule %s", pszRuleName);
        return VARRO_RULE_GIVE_UP;
    }
    std::shared_ptr<VARRO_TUNNEL_S> tunnel = findTunnel(pstTunnel);
    if (!tunnel) {
        log(1, "Varro_AddT2URule: %p is no live tunnel", static_cast<void*>(pstTunnel));
        return VARRO_RULE_GIVE_UP;
    }
    ServiceAddr target;
    bool peerKnown = false;
    {
        std::lock_guard<std::mutex> lock(tunnel->mtx);
        auto it = tunnel->peers.find(pszPeerID);
        if (!tunnel->closed && it != tunnel->peers.end()) {
            peerKnown = true;
            target = isHttp ? it->second.http : it->second.rtsp;
        }
    }
    if (!peerKnown) {
        log(1, "Varro_AddT2URule: peer %s is not connected on this tunnel", pszPeerID);
        return VARRO_RULE_GIVE_UP;
    }

    int scripted = 0;
    {
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        auto it = s.rules.find(pszRuleName);
        if (it != s.rules.end()) {
            scripted = it->second.result;
            if (!it->second.always && --it->second.timesLeft <= 0) s.rules.erase(it);
        }
    }
    if (scripted != 0) {
        log(2, "Varro_AddT2URule: %s port %u refused with %d", pszRuleName, static_cast<unsigned>(usLocalPort),
            scripted);
        return scripted;
    }

    std::unique_ptr<PortForward> forward = PortForward::open(usLocalPort, target, pszRuleName);
    if (!forward) {
        log(2, "Varro_AddT2URule: cannot listen on 127.0.0.1:%u", static_cast<unsigned>(usLocalPort));
        return VARRO_RULE_PORT_BUSY;
    }
    {
        std::lock_guard<std::mutex> lock(tunnel->mtx);
        if (!tunnel->closed) tunnel->forwards.push_back(std::move(forward));
    }
    if (forward) {  // the tunnel was closed meanwhile
        forward->stop();
        return VARRO_RULE_GIVE_UP;
    }
    log(3, "Varro_AddT2URule: %s 127.0.0.1:%u -> %s:%u (peer %s)", pszRuleName, static_cast<unsigned>(usLocalPort),
        target.host.c_str(), static_cast<unsigned>(target.port), pszPeerID);
    return VARRO_RULE_OK;
}

// STUN ports of the two probes, those of the two STUN exchanges.
constexpr uint16_t kProbePort[2] = {4000, 3478};

// A scripted answer when one is queued or set as the default, else a measurement.
int probe(int iProbe, const char* pszName, const char* pszServer) {
    recordCall(std::string(pszName) + "(" + textOf(pszServer) + ")");
    if (pszServer == nullptr || *pszServer == '\0') return VARRO_NAT_TYPE_UNKNOWN;
    {
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        if (!s.probeQueue[iProbe].empty()) {
            const int result = s.probeQueue[iProbe].front();
            s.probeQueue[iProbe].pop_front();
            return result;
        }
        if (s.probeDefault[iProbe] != kMeasureNatType) return s.probeDefault[iProbe];
    }
    return MeasureNatType(pszServer, kProbePort[iProbe]);
}

}  // namespace

SimState& sim() {
    static SimState* s_state = [] {
        SimState* state = new SimState;
        state->serviceUrl = serviceFromEnvironment();
        state->probeDefault[0] = state->probeDefault[1] = probeDefaultFromEnvironment();
        return state;
    }();
    return *s_state;
}

void SimState::resetScripts() {
    devices.clear();
    for (auto& variant : outcomes) {
        for (Outcome& o : variant) o = Outcome();
    }
    rules.clear();
    for (int i = 0; i < 2; ++i) {
        probeQueue[i].clear();
        probeDefault[i] = probeDefaultFromEnvironment();
    }
    payLoadResult = 0;
    natTypeResult = 0;
    createClientFail = false;
    deleteHold = false;
    deleteCv.notify_all();
    calls.clear();
    serviceUrl = serviceFromEnvironment();
}

int probeDefaultFromEnvironment() {
    const char* env = std::getenv("VARRO_SIM_NAT_TYPE");
    if (env == nullptr || *env == '\0') return kMeasureNatType;
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    return *end == '\0' && v >= VARRO_NAT_TYPE_UNKNOWN && v <= VARRO_NAT_TYPE_SYMMETRIC ? static_cast<int>(v)
                                                                                     : kMeasureNatType;
}

std::shared_ptr<VARRO_TUNNEL_S> findTunnel(VARRO_TUNNEL_S* pstTunnel) {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    auto it = s.tunnels.find(pstTunnel);
    return it == s.tunnels.end() ? nullptr : it->second;
}

void stopForwards(std::vector<std::unique_ptr<PortForward>>& forwards) {
    for (auto& forward : forwards) forward->stop();
    forwards.clear();
}

std::string textOf(const char* psz) { return psz == nullptr ? std::string("(null)") : std::string(psz); }

void recordCall(const std::string& text) {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    s.calls.push_back(text);
}

void log(int level, const char* fmt, ...) {
    VARRO_LOG_FUNC hook = g_logHook.load();
    if (hook == nullptr) return;
    char line[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    hook(level, line);
}

void clearLogHook() { g_logHook.store(nullptr); }

void waitDeleteHold() {
    SimState& s = sim();
    std::unique_lock<std::mutex> lock(s.mtx);
    s.deleteCv.wait(lock, [&s] { return !s.deleteHold; });
}

bool createClientRefused() {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    return s.createClientFail;
}

VARRO_TUNNEL_S* createTunnel() {
    try {
        auto tunnel = std::make_shared<VARRO_TUNNEL_S>();
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        s.tunnels.emplace(tunnel.get(), tunnel);
        return tunnel.get();
    } catch (...) {
        return nullptr;
    }
}

void destroyTunnel(VARRO_TUNNEL_S* pstTunnel) {
    std::shared_ptr<VARRO_TUNNEL_S> tunnel;
    {
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        auto it = s.tunnels.find(pstTunnel);
        if (it == s.tunnels.end()) return;
        tunnel = it->second;
        s.tunnels.erase(it);
    }
    std::vector<std::unique_ptr<PortForward>> forwards;
    {
        std::lock_guard<std::mutex> lock(tunnel->mtx);
        tunnel->closed = true;
        tunnel->peers.clear();
        forwards.swap(tunnel->forwards);
    }
    stopForwards(forwards);
}

ConnectPlan planConnect(int variant, int netMode, const std::string& deviceSN) {
    ConnectPlan plan;
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    auto it = s.devices.find(deviceSN);
    if (netMode >= 0 && netMode < kNetModes) {
        const bool own = it != s.devices.end() && it->second.ownOutcomes;
        const int v = variant == VARRO_SIM_V5 ? 0 : 1;
        const Outcome& o = own ? it->second.outcomes[v][netMode] : s.outcomes[v][netMode];
        plan.outcome = o.outcome;
        plan.delayMs = o.delayMs;
    } else {
        plan.outcome = VARRO_SIM_FAILED;
    }
    if (it != s.devices.end()) {
        plan.known = true;
        plan.peerID = it->second.peerID;
        plan.http = it->second.http;
        plan.rtsp = it->second.rtsp;
    }
    return plan;
}

void attachPeer(VARRO_TUNNEL_S* pstTunnel, const ConnectPlan& plan) {
    std::shared_ptr<VARRO_TUNNEL_S> tunnel = findTunnel(pstTunnel);
    if (!tunnel) return;
    std::lock_guard<std::mutex> lock(tunnel->mtx);
    if (!tunnel->closed) tunnel->peers[plan.peerID] = plan;
}

}  // namespace varro_core
}  // namespace ns_Zantor

using namespace ns_Zantor::varro_core;

extern "C" VARRO_API int Varro_SetT2U_PayLoad(unsigned int dwPayload) {
    try {
        recordCall("Varro_SetT2U_PayLoad(" + std::to_string(dwPayload) + ")");
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        return s.payLoadResult;
    } catch (...) {
        return -1;
    }
}

extern "C" VARRO_API void Varro_SetLogFunc(VARRO_LOG_FUNC pfnLog) {
    try {
        recordCall(std::string("Varro_SetLogFunc(") + (pfnLog != nullptr ? "set" : "null") + ")");
    } catch (...) {
    }
    g_logHook.store(pfnLog);
}

extern "C" VARRO_API int Varro_AddT2URule(VARRO_TUNNEL_S* pstTunnel, const char* pszPeerID, int iReserved,
                                          const char* pszRuleName, const char* pszLocalAddr,
                                          unsigned short usLocalPort) {
    try {
        recordCall("Varro_AddT2URule(" + textOf(pszPeerID) + "," + std::to_string(iReserved) + "," +
                   textOf(pszRuleName) + "," + textOf(pszLocalAddr) + "," + std::to_string(usLocalPort) + ")");
        return addRule(pstTunnel, pszPeerID, pszRuleName, usLocalPort);
    } catch (...) {
        return VARRO_RULE_GIVE_UP;
    }
}

extern "C" VARRO_API int Varro_ProbeForNATType(const char* pszServer) {
    try {
        return probe(VARRO_SIM_PROBE, "Varro_ProbeForNATType", pszServer);
    } catch (...) {
        return VARRO_NAT_TYPE_UNKNOWN;
    }
}

extern "C" VARRO_API int Varro_ProbeForNATTypeV1(const char* pszServer) {
    try {
        return probe(VARRO_SIM_PROBE_V1, "Varro_ProbeForNATTypeV1", pszServer);
    } catch (...) {
        return VARRO_NAT_TYPE_UNKNOWN;
    }
}

extern "C" VARRO_API int Varro_SetNATType(int iNatType) {
    try {
        recordCall("Varro_SetNATType(" + std::to_string(iNatType) + ")");
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        return s.natTypeResult;
    } catch (...) {
        return -1;
    }
}
