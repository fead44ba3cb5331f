// A device's NAT information: its addresses, STUN server and the ports of its services.
#include <cstring>
#include <string>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "json_getters.h"
#include "log.h"
#include "text.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// Index in the port arrays = position in this table.
const char* const kNatPortNames[] = {"http",   "https", "sdk",  "rtsp",        "service",
                                     "replay", "live",  "stun", "stun_tunnel", "onvif"};
constexpr uint32_t kNoNatPortIndex = 255;

// Hands out the non-empty items of a ";"-separated text one by one.
class CItemReader {
public:
    explicit CItemReader(const char* pszText) : m_strText(pszText) {}
    bool next(std::string& strItem) {
        while (m_pos < m_strText.size()) {
            size_t end = m_strText.find(';', m_pos);
            if (end == std::string::npos) end = m_strText.size();
            const size_t begin = m_pos;
            m_pos = end + 1;
            if (end > begin) {
                strItem.assign(m_strText, begin, end - begin);
                return true;
            }
        }
        return false;
    }

private:
    std::string m_strText;
    size_t m_pos = 0;
};

uint32_t PortValue(const std::string& strPort) { return static_cast<uint32_t>(StrToInt(strPort.c_str())); }

// Size of an element's "sc" array (a member that is no array counts as empty).
int ScSize(const cJSON* pSc) { return cJSON_IsArray(pSc) ? cJSON_GetArraySize(pSc) : 0; }

// The element the caller asked for: one without "sc" at once, else by whether its "sc" is
// empty; the last element when none qualifies.
const cJSON* ChooseElement(const cJSON* pData, uint32_t dwEntrySelect) {
    const cJSON* pLast = nullptr;
    for (const cJSON* pElem = pData->child; pElem != nullptr; pElem = pElem->next) {
        pLast = pElem;
        const cJSON* pSc = cJSON_GetObjectItem(pElem, "sc");
        if (pSc == nullptr) return pElem;
        const bool bEmpty = ScSize(pSc) == 0;
        if (dwEntrySelect == 1 ? !bEmpty : bEmpty) return pElem;
    }
    return pLast;
}

}  // namespace

uint32_t CCloudBase::GetNatPortIndex(const char* pszName) {
    if (pszName == nullptr) return kNoNatPortIndex;
    for (uint32_t i = 0; i < sizeof(kNatPortNames) / sizeof(kNatPortNames[0]); ++i) {
        if (std::strcmp(pszName, kNatPortNames[i]) == 0) return i;
    }
    return kNoNatPortIndex;
}

int CCloudBase::DecodeNatPortList(const char* pszNames, const char* pszLocalPorts, const char* pszNatPorts,
                                  QUORVA_DEV_NAT_INFO_S* pstNatInfo) {
    if (pszNames == nullptr || pszLocalPorts == nullptr || pszNatPorts == nullptr || pstNatInfo == nullptr)
        return QUORVA_ERR_NULL_POINTER;

    uint32_t adwLocal[QUORVA_MAX_NAT_PORT] = {0};
    uint32_t adwNat[QUORVA_MAX_NAT_PORT] = {0};
    CItemReader names(pszNames);
    CItemReader locals(pszLocalPorts);
    CItemReader nats(pszNatPorts);
    std::string strName;
    std::string strLocal;
    std::string strNat;
    while (names.next(strName)) {
        // A name left without its two ports: the lists do not match, the record stays as it was.
        if (!locals.next(strLocal) || !nats.next(strNat)) return 13;
        const uint32_t dwIndex = GetNatPortIndex(strName.c_str());
        if (dwIndex >= QUORVA_MAX_NAT_PORT) continue;
        adwLocal[dwIndex] = PortValue(strLocal);
        adwNat[dwIndex] = PortValue(strNat);
    }
    std::memcpy(pstNatInfo->adwLocalPort, adwLocal, sizeof(adwLocal));
    std::memcpy(pstNatInfo->adwNatPort, adwNat, sizeof(adwNat));
    return 0;
}

int CCloudBase::getCloudNatInfo(const std::string& strDevName, const std::string& strBaseAddr, uint32_t dwQueryType,
                                uint32_t dwEntrySelect, QUORVA_DEV_NAT_INFO_S& stNatInfo) {
    const char* const pszFunc = "ns_Zantor::CCloudBase::getCloudNatInfo";
    const CloudAccount acc = account();
    const char* pszPath = presetFlag() == 1 ? "/v6/m/" : (dwQueryType == 1 ? "/v4/m/" : "/v2/m/");

    // Built whole: a cut URL would name another device or a broken address.
    const CloudRequest req =
        CloudRequest::apiGet(pszFunc, acc, strBaseAddr + pszPath + EscapeSegment(strDevName),
                             CLOUD_FAIL_LINE("Http Get nat info fail, retcode : %d, data : %s, url : %s\n", fail.iCode,
                                             fail.pszReply, fail.pszUrl));

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) {
        if (reply.transportCode() == 401) return QUORVA_ERR_HTTP_UNAUTHORIZED;
        return iRet;
    }

    const cJSON* pData = reply.data();
    if (cJSON_GetArraySize(pData) == 0) {
        QLOG_AS(LOG_LEVEL_ERR, pszFunc, "Data is NULL, url : %s, response : %s", req.strUrl.c_str(),
                reply.text().c_str());
        return QUORVA_ERR_NO_DATA;
    }
    // An object with members holds no port lists of its own.
    if (!cJSON_IsArray(pData)) return ParseFail(req, reply);
    if (!FitsReplyBudget(req, pData, sizeof(QUORVA_DEV_NAT_INFO_S))) return -1;
    const cJSON* pElem = ChooseElement(pData, dwEntrySelect);

    std::string strNames;
    std::string strLocal;
    std::string strNat;
    if (CJsonFunc::GetStdString(pElem, "pl", strNames) != 0 || CJsonFunc::GetStdString(pElem, "lp", strLocal) != 0 ||
        CJsonFunc::GetStdString(pElem, "np", strNat) != 0)
        return ParseFail(req, reply);
    if (DecodeNatPortList(strNames.c_str(), strLocal.c_str(), strNat.c_str(), &stNatInfo) != 0) {
        QLOG_AS(LOG_LEVEL_WAR, pszFunc, "Port decode fail, port name : %s, port local : %s, port nat : %s\n",
                strNames.c_str(), strLocal.c_str(), strNat.c_str());
    }

    // A member the element lacks keeps what the record held.
    CJsonFunc::GetString(pElem, "ip", sizeof(stNatInfo.szIP), stNatInfo.szIP);
    CJsonFunc::GetString(pElem, "li", sizeof(stNatInfo.szLocalIP), stNatInfo.szLocalIP);
    std::string strDu;
    if (CJsonFunc::GetStdString(pElem, "du", strDu) == 0) {
        const size_t semi = strDu.find(';');
        if (semi != std::string::npos) strDu.resize(semi);
        CopyText(stNatInfo.szDu, strDu);
    }
    CJsonFunc::GetString(pElem, "dp", sizeof(stNatInfo.szDp), stNatInfo.szDp);
    CJsonFunc::GetString(pElem, "sn", sizeof(stNatInfo.szDeviceSN), stNatInfo.szDeviceSN);
    CJsonFunc::GetString(pElem, "sip", sizeof(stNatInfo.szStunIP), stNatInfo.szStunIP);
    CJsonFunc::GetString(pElem, "os", sizeof(stNatInfo.szOnlineStatus), stNatInfo.szOnlineStatus);
    CJsonFunc::GetString(pElem, "ek", sizeof(stNatInfo.szEk), stNatInfo.szEk);
    CJsonFunc::GetString(pElem, "et", sizeof(stNatInfo.szEt), stNatInfo.szEt);
    CJsonFunc::GetString(pElem, "sm", sizeof(stNatInfo.szSm), stNatInfo.szSm);
    CJsonFunc::GetString(pElem, "ki", sizeof(stNatInfo.szCloudSrvUrl), stNatInfo.szCloudSrvUrl);

    setNatServerAddr(std::string(stNatInfo.szStunIP, strnlen(stNatInfo.szStunIP, sizeof(stNatInfo.szStunIP))));
    return 0;
}

}  // namespace ns_Zantor
