// Wrapper of the closed tunnel library: one per login object (and per connection object).
// Also the STUN and NAT-type probes. Only src/NetT2U includes the libraries' headers; the
// client handle is named here by its forward-declared type.
#ifndef QUORVA_NET_T2U_H
#define QUORVA_NET_T2U_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaSDK.h"

struct VARRO_CLIENT_S;

namespace ns_Zantor {

// cloud host name -> NAT-service host name, searched in order.
using NatServiceTable = std::vector<std::pair<std::string, std::string>>;

class CNetT2U {
public:
    enum : int32_t {
        T2U_STATE_WAITING = 0,
        T2U_STATE_CONNECTED = 1,
        T2U_STATE_FAILED = 2,
    };
    // First value of each counter; a port is taken by adding 1 first.
    static constexpr uint32_t T2U_HTTP_PORT_BASE = 26000;
    static constexpr uint32_t T2U_HTTP_PORT_MAX = 38000;
    static constexpr uint32_t T2U_RTSP_PORT_BASE = 38001;
    static constexpr uint32_t T2U_RTSP_PORT_MAX = 50000;
    // Ports tried by one rule setup before it gives up (the size of a counter's range).
    static constexpr uint32_t T2U_PORT_SEARCH_LIMIT = 12000;
    // NetT2U_CallCloudCodeToAddT2U: the search ended without a usable port.
    static constexpr int T2U_RULE_NO_FREE_PORT = -3;

    CNetT2U();
    // Deletes the client; the library waits for a callback still running, so none runs
    // after this.
    ~CNetT2U();
    CNetT2U(const CNetT2U&) = delete;
    CNetT2U& operator=(const CNetT2U&) = delete;

    void setPresetFlag(uint32_t dwPreset);
    uint32_t presetFlag() const;
    void setStunIP(const std::string& strStunIP);
    std::string stunIP() const;
    int32_t timeOut() const;

    // Negative: 5; 0 means 20 seconds.
    int NetT2U_SetTimeOut(int32_t iSeconds);
    // Connection mode 5 -> 1 (hole punching), 4 -> 2 (relay), else 0.
    static int NetT2U_GetNetMode(uint32_t dwConnectMode);
    // Opens a tunnel and waits for the library's notification: 0 up, 8 no client, 19 time-out,
    // 1 failed. The tunnel's local ports go into pstPortRecord's HTTP and RTSP entries while
    // the call waits; the record is let go before the call returns.
    int NetT2U_TryConnect(const std::string& strUserName, const std::string& strPassword,
                          const std::string& strDeviceSN, const std::string& strDeviceName,
                          const std::string& strCloudAddr, uint32_t dwConnectMode,
                          QUORVA_DEV_NAT_INFO_S* pstPortRecord);

    // Connected notification, on a library thread; pvContext is the CNetT2U.
    static int T2U_CloudTunnelConnetedCB(void* pvContext, const char* pszPeerID);
    // Forwards the next free local port after *pdwPort to the peer's service pszRuleName.
    // 0, the library's -2, or T2U_RULE_NO_FREE_PORT. Caller holds the global port mutex.
    static int NetT2U_CallCloudCodeToAddT2U(VARRO_CLIENT_S* pstClient, const char* pszPeerID, const char* pszRuleName,
                                            const char* pszAddr, uint32_t* pdwPort);
    // A TCP socket bound to 0.0.0.0:dwPort (a descriptor or a Winsock handle), or -1 when the
    // port is taken; NetT2U_CloseTestPort closes it.
    static intptr_t NetT2U_TestBindPort(uint32_t dwPort);
    static void NetT2U_CloseTestPort(intptr_t socket);
    static void NetT2U_LogCallBack(int iLevel, const char* pszText);

    static int NetT2U_SetT2UPayLoad(uint32_t dwT2UPayload);
    // Public address of this client from the STUN server: 0, 1 (both exchanges failed), 5.
    // pszIPAddr needs 32 bytes.
    static int NetT2U_GetNatIP(const char* pszStunIP, char* pszIPAddr, uint32_t* pdwPort);
    // 0 with *piNatType written, or 1.
    static int NetT2U_ProbeForNATType(const char* pszServer, int32_t* piNatType);
    static int NetT2U_SetNATType(int32_t iNatType);
    // NAT type against the NAT service of the cloud named in pszCloudAddr (built-in table).
    static int NetT2U_GetNATType(const char* pszCloudAddr, uint32_t* pdwNatType);
    static int NetT2U_GetNATType(const char* pszCloudAddr, uint32_t* pdwNatType, const NatServiceTable& table);

    // The built-in table, parsed once from the build setting.
    static const NatServiceTable& NetT2U_NatServiceTable();
    static NatServiceTable ParseNatServiceTable(const std::string& strSetting);
    // 1 until the older STUN exchange failed and the newer one answered, then 0.
    static uint32_t NetT2U_StunVariant();

    // Test support: the process-wide port counters.
    static void NetT2U_GetPortCounters(uint32_t& dwHttp, uint32_t& dwRtsp);
    static void NetT2U_SetPortCounters(uint32_t dwHttp, uint32_t dwRtsp);

private:
    VARRO_CLIENT_S* m_pClient = nullptr;
    int32_t m_iTimeOut = 0;
    int32_t m_iState = T2U_STATE_WAITING;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    QUORVA_DEV_NAT_INFO_S* m_pstPortRecord = nullptr;  // the host's record, attached only while waiting
    bool m_bWaiting = false;                           // an attempt waits for its notification
    uint32_t m_dwAttempt = 0;                          // generation of the current attempt
    std::string m_strStunIP;
    uint32_t m_dwPresetFlag = 0;
};

}  // namespace ns_Zantor

#endif
