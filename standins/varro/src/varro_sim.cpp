// Simulation controls: scripting the tunnel stand-in and reading back its calls.

#include "varro_sim.h"

#include "sim_state.h"

#include <cstring>

using namespace ns_Zantor::varro_core;

namespace {

constexpr size_t kMaxPeerIDLen = 63;  // fits the client's peer table

bool validText(const char* psz, size_t maxLen) {
    return psz != nullptr && *psz != '\0' && std::strlen(psz) <= maxLen;
}

}  // namespace

extern "C" VARRO_API void VarroSim_Reset(void) {
    clearLogHook();
    try {
        std::vector<std::unique_ptr<PortForward>> forwards;
        {
            SimState& s = sim();
            std::lock_guard<std::mutex> lock(s.mtx);
            s.resetScripts();
            for (auto& entry : s.tunnels) {
                std::lock_guard<std::mutex> tunnelLock(entry.second->mtx);
                for (auto& forward : entry.second->forwards) forwards.push_back(std::move(forward));
                entry.second->forwards.clear();
            }
        }
        stopForwards(forwards);
    } catch (...) {
    }
}

extern "C" VARRO_API int VarroSim_AddDevice(const char* pszDeviceSN, const char* pszPeerID, const char* pszHttpHost,
                                            unsigned short usHttpPort, const char* pszRtspHost,
                                            unsigned short usRtspPort) {
    if (!validText(pszDeviceSN, 255) || !validText(pszPeerID, kMaxPeerIDLen) || !validText(pszHttpHost, 255) ||
        !validText(pszRtspHost, 255)) {
        return -1;
    }
    try {
        Device device;
        device.peerID = pszPeerID;
        device.http = ServiceAddr{pszHttpHost, usHttpPort};
        device.rtsp = ServiceAddr{pszRtspHost, usRtspPort};
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        s.devices[pszDeviceSN] = device;
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" VARRO_API int VarroSim_SetConnectOutcome(int iVariant, int iNetMode, int iOutcome, unsigned int dwDelayMs) {
    if ((iVariant != VARRO_SIM_V5 && iVariant != VARRO_SIM_V6) || iNetMode < -1 || iNetMode >= kNetModes ||
        iOutcome < VARRO_SIM_CONNECTED || iOutcome > VARRO_SIM_UNKNOWN_PEER) {
        return -1;
    }
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    Outcome* modes = s.outcomes[iVariant == VARRO_SIM_V5 ? 0 : 1];
    for (int mode = 0; mode < kNetModes; ++mode) {
        if (iNetMode == -1 || iNetMode == mode) modes[mode] = Outcome{iOutcome, dwDelayMs};
    }
    return 0;
}

extern "C" VARRO_API int VarroSim_SetRuleResult(const char* pszRuleName, int iResult, int iTimes) {
    if (pszRuleName == nullptr) return -1;
    try {
        RuleScript script;
        script.result = iResult;
        script.always = iTimes <= 0;
        script.timesLeft = iTimes;
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        s.rules[pszRuleName] = script;
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" VARRO_API int VarroSim_PushProbeResult(int iProbe, int iResult) {
    if (iProbe != VARRO_SIM_PROBE && iProbe != VARRO_SIM_PROBE_V1) return -1;
    try {
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        s.probeQueue[iProbe].push_back(iResult);
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" VARRO_API int VarroSim_SetProbeDefault(int iProbe, int iResult) {
    if (iProbe != VARRO_SIM_PROBE && iProbe != VARRO_SIM_PROBE_V1) return -1;
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    s.probeDefault[iProbe] = iResult;
    return 0;
}

extern "C" VARRO_API void VarroSim_SetPayLoadResult(int iResult) {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    s.payLoadResult = iResult;
}

extern "C" VARRO_API void VarroSim_SetNATTypeResult(int iResult) {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    s.natTypeResult = iResult;
}

extern "C" VARRO_API void VarroSim_SetCreateClientFail(int bFail) {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    s.createClientFail = bFail != 0;
}

extern "C" VARRO_API int VarroSim_GetCallCount(void) {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    return static_cast<int>(s.calls.size());
}

extern "C" VARRO_API const char* VarroSim_GetCall(int i) {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    if (i < 0 || static_cast<size_t>(i) >= s.calls.size()) return nullptr;
    return s.calls[static_cast<size_t>(i)].c_str();
}

extern "C" VARRO_API int VarroSim_CopyCall(int i, char* pszBuf, unsigned int dwSize) {
    if (pszBuf == nullptr || dwSize == 0) return -1;
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    if (i < 0 || static_cast<size_t>(i) >= s.calls.size()) return -1;
    const std::string& call = s.calls[static_cast<size_t>(i)];
    size_t n = call.size() < dwSize - 1 ? call.size() : dwSize - 1;
    std::memcpy(pszBuf, call.data(), n);
    pszBuf[n] = '\0';
    return static_cast<int>(call.size());
}

extern "C" VARRO_API void VarroSim_ClearCalls(void) {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    s.calls.clear();
}

extern "C" VARRO_API void VarroSim_HoldDelete(int bHold) {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    s.deleteHold = bHold != 0;
    if (!s.deleteHold) s.deleteCv.notify_all();
}

extern "C" VARRO_API int VarroSim_GetClientCount(void) {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    return static_cast<int>(s.tunnels.size());
}
