// Tunnel attempts: the library's client, the connected notification and the local ports it
// forwards to the device's HTTP and RTSP services.
#include "NetT2U.h"

#include <chrono>
#include <cstring>
#include <system_error>

#include "log.h"
#include "platform_socket.h"
#include "text.h"
#include "varroclient.h"

#define LOG_LAYER "NetT2U"

namespace ns_Zantor {

namespace {

// The last local port handed out per service; shared by every tunnel of the process so two
// tunnels never forward the same port.
std::mutex g_portMutex;
uint32_t g_dwLastHttpPort = CNetT2U::T2U_HTTP_PORT_BASE;
uint32_t g_dwLastRtspPort = CNetT2U::T2U_RTSP_PORT_BASE;

const char* const kRuleHttp = "HttpPort";
const char* const kRuleRtsp = "RTSPPort";
const char* const kAnyAddr = "0.0.0.0";
const char* const kVersion = "0.0";

bool PeerEquals(const VARRO_PEER_S& stPeer, const std::string& strPeer) {
    const size_t n = strnlen(stPeer.szPeerID, sizeof(stPeer.szPeerID));
    return strPeer.size() == n && std::memcmp(stPeer.szPeerID, strPeer.data(), n) == 0;
}

}  // namespace

CNetT2U::CNetT2U() = default;

CNetT2U::~CNetT2U() {
    VARRO_CLIENT_S* pClient = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pClient = m_pClient;
        m_pClient = nullptr;
        m_pstPortRecord = nullptr;
        m_bWaiting = false;
    }
    // Not under m_mutex: a callback still running needs it, and the delete waits for it.
    if (pClient != nullptr) Varro_DeleteClient(pClient);
}

void CNetT2U::setPresetFlag(uint32_t dwPreset) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dwPresetFlag = dwPreset;
}

uint32_t CNetT2U::presetFlag() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dwPresetFlag;
}

void CNetT2U::setStunIP(const std::string& strStunIP) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strStunIP = strStunIP;
}

std::string CNetT2U::stunIP() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strStunIP;
}

int32_t CNetT2U::timeOut() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iTimeOut;
}

int CNetT2U::NetT2U_SetTimeOut(int32_t iSeconds) {
    if (iSeconds < 0) {
        QLOG(LOG_LEVEL_ERR, "Invalid param, t2u timeout : %d < 0", iSeconds);
        return QUORVA_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iTimeOut = iSeconds == 0 ? 20 : iSeconds;
    return 0;
}

int CNetT2U::NetT2U_GetNetMode(uint32_t dwConnectMode) {
    if (dwConnectMode == QUORVA_CONNECT_MODE_BURROW) return 1;
    if (dwConnectMode == QUORVA_CONNECT_MODE_RELAY) return 2;
    return 0;
}

int CNetT2U::NetT2U_TryConnect(const std::string& strUserName, const std::string& strPassword,
                               const std::string& strDeviceSN, const std::string& strDeviceName,
                               const std::string& strCloudAddr, uint32_t dwConnectMode,
                               QUORVA_DEV_NAT_INFO_S* pstPortRecord) {
    // The previous attempt's client goes first; once the delete returns none of its
    // notifications can run any more.
    VARRO_CLIENT_S* pOld = nullptr;
    std::string strStunIP;
    uint32_t dwPreset = 0;
    int32_t iTimeOut = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pOld = m_pClient;
        m_pClient = nullptr;
        m_pstPortRecord = nullptr;
        m_bWaiting = false;
        m_iState = T2U_STATE_WAITING;
        strStunIP = m_strStunIP;
        dwPreset = m_dwPresetFlag;
        iTimeOut = m_iTimeOut;
    }
    if (pOld != nullptr) Varro_DeleteClient(pOld);

    QUORVA_T2U_CLIENT_PARAM_S stParam;
    std::memset(&stParam, 0, sizeof(stParam));
    CopyText(stParam.szUserName, strUserName);
    CopyText(stParam.szPassword, strPassword);
    CopyText(stParam.szCloudAddr, strCloudAddr);
    CopyText(stParam.szDeviceName, strDeviceName);
    CopyText(stParam.szDeviceSN, strDeviceSN);
    CopyText(stParam.szStunIP, strStunIP);
    VARRO_CLIENT_S* pClient = Varro_CreateClientV4(&stParam);
    if (pClient == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Call Varro_CreateClientV3 fail. DeviceSN : %s.", strDeviceSN.c_str());
        return QUORVA_ERR_CONNECT_FAIL;
    }

    // Attached before the library may call back: the notification can come at once.
    uint32_t dwAttempt = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pClient = pClient;
        m_pstPortRecord = pstPortRecord;
        m_bWaiting = true;
        m_iState = T2U_STATE_WAITING;
        dwAttempt = ++m_dwAttempt;
    }
    Varro_SetLogFunc(&CNetT2U::NetT2U_LogCallBack);
    Varro_SetClientTunnelConnectedCallBack(pClient, this, &CNetT2U::T2U_CloudTunnelConnetedCB);

    const int iNetMode = NetT2U_GetNetMode(dwConnectMode);
    if (dwPreset == 0) {
        Varro_ClientTryConnectDeviceViaTennelV6(pClient, strDeviceSN.c_str(), iNetMode, kVersion);
    } else {
        Varro_ClientTryConnectDeviceViaTennelV5(pClient, strDeviceSN.c_str(), iNetMode, strStunIP.c_str(), kVersion);
        QLOG(LOG_LEVEL_ERR, "pszDeviceSN=%s,dwNetMode=%d,m_strStunIP=%s", strDeviceSN.c_str(), iNetMode,
             strStunIP.c_str());
    }

    std::unique_lock<std::mutex> lock(m_mutex);
    // The host's record is let go whichever way the wait ends: a notification that comes
    // later finds no record to write into.
    const auto detach = [&] {
        if (m_dwAttempt != dwAttempt) return;
        m_pstPortRecord = nullptr;
        m_bWaiting = false;
    };
    if (m_iState == T2U_STATE_WAITING) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(iTimeOut);
        bool bSignalled = false;
        try {
            bSignalled = m_cond.wait_until(lock, deadline, [this] { return m_iState != T2U_STATE_WAITING; });
        } catch (const std::system_error& e) {
            detach();
            QLOG(LOG_LEVEL_ERR, "Failed.iRet: %d", e.code().value());
            return QUORVA_ERR_FAIL;
        }
        if (!bSignalled) {
            detach();
            QLOG(LOG_LEVEL_ERR, "Try T2U Connect time out.");
            return 19;
        }
    }
    detach();
    if (m_iState == T2U_STATE_FAILED) {
        QLOG(LOG_LEVEL_ERR, "T2U connect Failed.");
        return QUORVA_ERR_FAIL;
    }
    return 0;
}

int CNetT2U::T2U_CloudTunnelConnetedCB(void* pvContext, const char* pszPeerID) {
    QLOG(LOG_LEVEL_WAR, "NetLostCallBackFunc is NULL");
    CNetT2U* pSelf = static_cast<CNetT2U*>(pvContext);
    if (pSelf == nullptr) return 0;
    const bool bPeer = pszPeerID != nullptr && pszPeerID[0] != '\0';
    const std::string strPeer = bPeer ? std::string(pszPeerID, strnlen(pszPeerID, VARRO_TEXT_LEN)) : std::string();

    // Which attempt this notification answers; an attempt that stopped waiting gets nothing.
    uint32_t dwAttempt = 0;
    VARRO_CLIENT_S* pClient = nullptr;
    {
        std::lock_guard<std::mutex> lock(pSelf->m_mutex);
        if (!pSelf->m_bWaiting || pSelf->m_iState != T2U_STATE_WAITING) {
            QLOG(LOG_LEVEL_WAR, "Tunnel notification after its attempt ended, peer : %s", strPeer.c_str());
            return 0;
        }
        dwAttempt = pSelf->m_dwAttempt;
        pClient = pSelf->m_pClient;
    }

    // Up only when the named peer is in the client's table and got its rules: a name the
    // table lacks leaves nothing forwarded.
    bool bConnected = false;
    bool bListed = false;
    uint32_t dwHttpPort = 0;
    uint32_t dwRtspPort = 0;
    {
        std::lock_guard<std::mutex> lock(g_portMutex);
        if (g_dwLastHttpPort > T2U_HTTP_PORT_MAX) g_dwLastHttpPort = T2U_HTTP_PORT_BASE;
        if (g_dwLastRtspPort > T2U_RTSP_PORT_MAX) g_dwLastRtspPort = T2U_RTSP_PORT_BASE;
        if (bPeer && pClient != nullptr) {
            // Entries are complete before the count admits them.
            int iPeers = __atomic_load_n(&pClient->iPeerNum, __ATOMIC_ACQUIRE);
            if (iPeers > VARRO_MAX_PEER) iPeers = VARRO_MAX_PEER;
            for (int i = 0; i < iPeers; ++i) {
                if (!PeerEquals(pClient->astPeer[i], strPeer)) continue;
                bListed = true;
                bConnected = true;
                int iRet =
                    NetT2U_CallCloudCodeToAddT2U(pClient, strPeer.c_str(), kRuleHttp, kAnyAddr, &g_dwLastHttpPort);
                if (iRet == 0) dwHttpPort = g_dwLastHttpPort;
                if (iRet != T2U_RULE_NO_FREE_PORT) {
                    iRet =
                        NetT2U_CallCloudCodeToAddT2U(pClient, strPeer.c_str(), kRuleRtsp, kAnyAddr, &g_dwLastRtspPort);
                    if (iRet == 0) dwRtspPort = g_dwLastRtspPort;
                }
                if (iRet == T2U_RULE_NO_FREE_PORT) bConnected = false;
                break;
            }
            if (!bListed) QLOG(LOG_LEVEL_ERR, "Tunnel peer not in the client's table, peer : %s", strPeer.c_str());
        }
    }

    std::lock_guard<std::mutex> lock(pSelf->m_mutex);
    if (pSelf->m_dwAttempt != dwAttempt || !pSelf->m_bWaiting || pSelf->m_iState != T2U_STATE_WAITING) {
        QLOG(LOG_LEVEL_WAR, "Tunnel notification after its attempt ended, peer : %s", strPeer.c_str());
        return 0;
    }
    pSelf->m_iState = bConnected ? T2U_STATE_CONNECTED : T2U_STATE_FAILED;
    // Only a tunnel that is up replaces the device's ports in the host's record; a service
    // whose rule was refused shows no port rather than one nothing forwards.
    if (bConnected && pSelf->m_pstPortRecord != nullptr) {
        pSelf->m_pstPortRecord->adwNatPort[QUORVA_NAT_PORT_HTTP] = dwHttpPort;
        pSelf->m_pstPortRecord->adwNatPort[QUORVA_NAT_PORT_RTSP] = dwRtspPort;
    }
    pSelf->m_cond.notify_all();
    return 0;
}

int CNetT2U::NetT2U_CallCloudCodeToAddT2U(VARRO_CLIENT_S* pstClient, const char* pszPeerID, const char* pszRuleName,
                                          const char* pszAddr, uint32_t* pdwPort) {
    if (pstClient == nullptr || pszPeerID == nullptr || pszRuleName == nullptr || pszAddr == nullptr ||
        pdwPort == nullptr) {
        return VARRO_RULE_GIVE_UP;
    }
    // Each counter stays in its service's range, starting over at its first port past the
    // end, so a long search never takes ports of the other range or past 65535.
    const bool bRtsp = std::strcmp(pszRuleName, kRuleRtsp) == 0;
    const uint32_t dwBase = bRtsp ? T2U_RTSP_PORT_BASE : T2U_HTTP_PORT_BASE;
    const uint32_t dwMax = bRtsp ? T2U_RTSP_PORT_MAX : T2U_HTTP_PORT_MAX;
    // Bounded: with no bindable port (or a library that refuses every one) the attempt
    // fails instead of searching for ever.
    for (uint32_t dwTry = 0; dwTry < T2U_PORT_SEARCH_LIMIT; ++dwTry) {
        *pdwPort = (*pdwPort < dwBase || *pdwPort >= dwMax) ? dwBase + 1 : *pdwPort + 1;
        const intptr_t fd = NetT2U_TestBindPort(*pdwPort);
        if (fd == -1) continue;
        NetT2U_CloseTestPort(fd);  // the test only proves the port free
        const int iRet = Varro_AddT2URule(pstClient->pstTunnel, pszPeerID, 0, pszRuleName, pszAddr,
                                          static_cast<unsigned short>(*pdwPort));
        if (iRet == VARRO_RULE_OK) return 0;
        QLOG(LOG_LEVEL_WAR, "call Varro_AddT2URule fail, service IP : %s, port : %d, retcode : %d", pszRuleName,
             static_cast<int>(*pdwPort), iRet);
        if (iRet == VARRO_RULE_GIVE_UP) return iRet;
    }
    QLOG(LOG_LEVEL_ERR, "No usable local port for %s, last port : %u, tries : %u", pszRuleName, *pdwPort,
         T2U_PORT_SEARCH_LIMIT);
    return T2U_RULE_NO_FREE_PORT;
}

intptr_t CNetT2U::NetT2U_TestBindPort(uint32_t dwPort) {
    if (dwPort == 0 || dwPort > 65535) return -1;
    const netsock::SocketHandle fd = netsock::Open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == netsock::kInvalidSocket) return -1;
    // No SO_REUSEADDR: a port bound by anyone else must show as taken.
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(dwPort));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!netsock::Bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr))) {
        netsock::Close(fd);
        return -1;
    }
    return static_cast<intptr_t>(fd);
}

void CNetT2U::NetT2U_CloseTestPort(intptr_t socket) {
    if (socket != -1) netsock::Close(static_cast<netsock::SocketHandle>(socket));
}

void CNetT2U::NetT2U_LogCallBack(int /*iLevel*/, const char* pszText) {
    if (pszText == nullptr) return;
    WriteLogVerbatim(pszText);
}

void CNetT2U::NetT2U_GetPortCounters(uint32_t& dwHttp, uint32_t& dwRtsp) {
    std::lock_guard<std::mutex> lock(g_portMutex);
    dwHttp = g_dwLastHttpPort;
    dwRtsp = g_dwLastRtspPort;
}

void CNetT2U::NetT2U_SetPortCounters(uint32_t dwHttp, uint32_t dwRtsp) {
    std::lock_guard<std::mutex> lock(g_portMutex);
    g_dwLastHttpPort = dwHttp;
    g_dwLastRtspPort = dwRtsp;
}

}  // namespace ns_Zantor
