// This client's public address (STUN), its NAT type and the tunnel payload setting.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "NetT2U.h"
#include "log.h"
#include "pellix.h"
#include "platform_socket.h"
#include "quorva_config.h"
#include "varro.h"

#define LOG_LAYER "NetT2U"

namespace ns_Zantor {

namespace {

constexpr unsigned short kStunPort = 4000;
constexpr unsigned short kStunPortV1 = 3478;
const char* const kStunLocalIP = "0.0.0.0";

// 1 while the older STUN exchange serves; 0 for good once the newer one had to stand in,
// and from then on the NAT type is probed with the newer probe as well.
std::atomic<uint32_t> g_dwStunVariant{1};

// Why one STUN exchange failed, for the log, from the results the STUN library's header
// lists. A result outside them (another build of the library may number its results
// otherwise) is looked into here as far as we can: a name that does not resolve.
const char* StunFailureReason(const char* pszServer, int iResult) {
    switch (iResult) {
        case PELLIX_ERR_RESOLVE:
            return "unresolvable";
        case PELLIX_ERR_TIMEOUT:
            return "time-out, no reply";
        case PELLIX_ERR_REFUSED:
            return "refused, nothing listens there";
        case PELLIX_ERR_REJECTED:
        case PELLIX_ERR_BAD_REPLY:
            return "a reply that was not a STUN success";
        case PELLIX_ERR_SOCKET:
            return "local socket failure";
        case PELLIX_ERR_PARAM:
            return "invalid argument";
        default:
            break;
    }
    in_addr addr{};
    if (netsock::Startup() && !netsock::ResolveIPv4(pszServer, &addr)) return "unresolvable";
    return "unknown STUN library result";
}

void LogStunFailure(const char* pszServer, unsigned short usPort, int iResult) {
    QLOG_AS(LOG_LEVEL_ERR, "ns_Zantor::CNetT2U::NetT2U_GetNatIP",
            "Stun exchange fail reason : %s, server : %s, port : %u, result : %d",
            StunFailureReason(pszServer, iResult), pszServer != nullptr ? pszServer : "(null)",
            static_cast<unsigned>(usPort), iResult);
}

bool IsSettableNatType(int32_t iNatType) {
    return iNatType == 2 || iNatType == 4 || iNatType == 5 || iNatType == 6 || iNatType == 7;
}

}  // namespace

int CNetT2U::NetT2U_SetT2UPayLoad(uint32_t dwT2UPayload) {
    QLOG(LOG_LEVEL_ERR, "dwT2UPayload: %d", static_cast<int>(dwT2UPayload));
    return Varro_SetT2U_PayLoad(dwT2UPayload);
}

uint32_t CNetT2U::NetT2U_StunVariant() { return g_dwStunVariant.load(); }

int CNetT2U::NetT2U_GetNatIP(const char* pszStunIP, char* pszIPAddr, uint32_t* pdwPort) {
    if (pszIPAddr == nullptr || pdwPort == nullptr) return QUORVA_ERR_INVALID_PARAM;
    unsigned int dwPort = 0;
    const int iOlder = StunSendStunPackage(kStunLocalIP, 0, pszStunIP, kStunPort, pszIPAddr, &dwPort);
    if (iOlder == PELLIX_OK) {
        *pdwPort = dwPort;
        return 0;
    }
    const int iNewer = StunSendStunPackageV1(kStunLocalIP, 0, pszStunIP, kStunPortV1, pszIPAddr, &dwPort);
    if (iNewer != PELLIX_OK) {
        LogStunFailure(pszStunIP, kStunPort, iOlder);
        LogStunFailure(pszStunIP, kStunPortV1, iNewer);
        return 1;
    }
    *pdwPort = dwPort;
    g_dwStunVariant.store(0);
    return 0;
}

int CNetT2U::NetT2U_ProbeForNATType(const char* pszServer, int32_t* piNatType) {
    if (piNatType == nullptr) return 1;
    const int iType =
        g_dwStunVariant.load() == 1 ? Varro_ProbeForNATType(pszServer) : Varro_ProbeForNATTypeV1(pszServer);
    if (iType == VARRO_NAT_TYPE_UNKNOWN) {
        QLOG(LOG_LEVEL_ERR, "Failed, retcode: %d", iType);
        return 1;
    }
    *piNatType = iType;
    return 0;
}

int CNetT2U::NetT2U_SetNATType(int32_t iNatType) {
    if (!IsSettableNatType(iNatType)) {
        QLOG(LOG_LEVEL_WAR, "natType[%d] is invalid. will not be set", iNatType);
        return 0;
    }
    return Varro_SetNATType(iNatType);
}

NatServiceTable CNetT2U::ParseNatServiceTable(const std::string& strSetting) {
    NatServiceTable table;
    size_t pos = 0;
    while (pos <= strSetting.size()) {
        size_t end = strSetting.find(',', pos);
        if (end == std::string::npos) end = strSetting.size();
        const std::string strPair = strSetting.substr(pos, end - pos);
        const size_t eq = strPair.find('=');
        // A pair without both names could only match everything or name no server.
        if (eq != std::string::npos && eq > 0 && eq + 1 < strPair.size()) {
            std::string strHost = strPair.substr(0, eq);
            // The first match wins: a host name goes before any shorter one it contains, or
            // an address of the longer host would be sent to the shorter one's server.
            auto it = std::find_if(table.begin(), table.end(), [&](const NatServiceTable::value_type& entry) {
                return strHost.find(entry.first) != std::string::npos;
            });
            table.emplace(it, std::move(strHost), strPair.substr(eq + 1));
        }
        pos = end + 1;
    }
    return table;
}

const NatServiceTable& CNetT2U::NetT2U_NatServiceTable() {
    // Never destroyed: a host may ask from a static destructor.
    static const NatServiceTable* s_pTable = new NatServiceTable(ParseNatServiceTable(QUORVA_NAT_SERVICE_TABLE));
    return *s_pTable;
}

int CNetT2U::NetT2U_GetNATType(const char* pszCloudAddr, uint32_t* pdwNatType) {
    return NetT2U_GetNATType(pszCloudAddr, pdwNatType, NetT2U_NatServiceTable());
}

int CNetT2U::NetT2U_GetNATType(const char* pszCloudAddr, uint32_t* pdwNatType, const NatServiceTable& table) {
    if (pszCloudAddr == nullptr || pdwNatType == nullptr) return 1;
    const std::string* pNatHost = nullptr;
    for (const auto& entry : table) {
        if (std::strstr(pszCloudAddr, entry.first.c_str()) != nullptr) {
            pNatHost = &entry.second;
            break;
        }
    }
    if (pNatHost == nullptr) {
        *pdwNatType = 0;
        return 0;
    }
    // Independent of the STUN variant: an unclear first answer is always asked again.
    int iType = Varro_ProbeForNATType(pNatHost->c_str());
    if (iType == VARRO_NAT_TYPE_UNKNOWN || iType == 0 || iType == 1 || iType == 3)
        iType = Varro_ProbeForNATTypeV1(pNatHost->c_str());
    if (iType == VARRO_NAT_TYPE_UNKNOWN) {
        QLOG(LOG_LEVEL_ERR, "failed, retcode: %d", iType);
        return 1;
    }
    *pdwNatType = static_cast<uint32_t>(iType);
    return 0;
}

}  // namespace ns_Zantor
