// Live-stream requests of the device and live interface: live identifier, RTMP address,
// pull requests and their keepalive.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "common_func.h"
#include "log.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// printf into a string of whatever length the result needs: URLs are never cut, since a cut
// address would name another stream.
__attribute__((format(printf, 1, 2))) std::string FormatUrl(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    va_list apCopy;
    va_copy(apCopy, ap);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, apCopy);
    va_end(apCopy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), pszFormat, ap);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap);
    return out;
}

// The cloud reads these numbers as signed 32-bit values.
inline int AsSigned(uint32_t dw) { return static_cast<int>(static_cast<int32_t>(dw)); }

// Integer fields go straight to the caller's value, which keeps its content when the reply
// lacks the key.
void ReadUInt(const cJSON* pData, const char* pszKey, uint32_t& dwOut) {
    int32_t iValue = static_cast<int32_t>(dwOut);
    if (CJsonFunc::GetINT32(pData, pszKey, iValue) == 0) dwOut = static_cast<uint32_t>(iValue);
}

constexpr size_t kKeepAliveIdMax = 31;

}  // namespace

int CCloudBase::getLiveID(const std::string& strSerialNum, uint32_t dwCID, uint32_t dwSID, uint32_t dwCM,
                          uint32_t dwLMC, std::string& strLiveID, uint32_t& dwLiveModeServer) {
    CloudAccount acc = account();
    CloudRequest req;
    req.pszFunc = "ns_Zantor::CCloudBase::getLiveID";
    req.eKind = HttpKind::GetByAuth;
    req.strUrl = FormatUrl("%s/KEVO/V1.0/Device/%s/LiveID?CID=%d&CSN=%s&SID=%d&CM=%d&LMC=%d", acc.strCloudAddr.c_str(),
                           EscapeSegment(strSerialNum).c_str(), AsSigned(dwCID), "", AsSigned(dwSID), AsSigned(dwCM),
                           AsSigned(dwLMC));
    req.auth(acc);
    req.bDataRequired = true;
    req.pszHttpFailLine = "Http Get Get LiveID fail, retcode : %d, data : %s, url : %s\n";
    req.eHttpFailArgs = HttpFailArgs::CodeReplyUrl;
    req.iTransportCode = QUORVA_ERR_HTTP_GET_FAIL;

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    std::string strValue;
    CJsonFunc::GetStdString(reply.data(), "LiveID", strValue);
    strLiveID = strValue;
    ReadUInt(reply.data(), "LMS", dwLiveModeServer);
    return 0;
}

int CCloudBase::getRtmpUrl(const std::string& strLiveID, uint32_t dwType, std::string& strUrl) {
    CloudAccount acc = account();
    CloudRequest req;
    req.pszFunc = "ns_Zantor::CCloudBase::getRtmpUrl";
    req.eKind = HttpKind::GetByAuth;
    req.strUrl = FormatUrl("%s/KEVO/V1.0/Live/%s/Pull/Addr?Type=%d", acc.strCloudAddr.c_str(),
                           EscapeSegment(strLiveID).c_str(), AsSigned(dwType));
    req.auth(acc);
    req.bDataRequired = true;
    req.pszHttpFailLine = "Http Get Get Rtmp Url fail, retcode : %d, data : %s, url : %s\n";
    req.eHttpFailArgs = HttpFailArgs::CodeReplyUrl;
    req.iTransportCode = QUORVA_ERR_HTTP_GET_FAIL;

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    std::string strValue;
    CJsonFunc::GetStdString(reply.data(), "Addr", strValue);
    strUrl = strValue;
    return 0;
}

int CCloudBase::startPullStream(const std::string& strLiveID, const std::string& strClientID,
                                std::string& strRequestID) {
    CloudAccount acc = account();
    CloudRequest req;
    req.pszFunc = "ns_Zantor::CCloudBase::startPullStream";
    req.eKind = HttpKind::PostAllByAuth;
    req.strUrl =
        FormatUrl("%s/KEVO/V1.0/Live/%s/Pull/Status", acc.strCloudAddr.c_str(), EscapeSegment(strLiveID).c_str());
    req.strBody = CJsonBody().str("ClientID", strClientID).num("Status", 1).print();
    req.auth(acc);
    req.bDataRequired = true;
    req.pszHttpFailLine = "Http Put Start Pull Stream fail, retcode: %d, url: %s, response: %s";
    req.eHttpFailArgs = HttpFailArgs::CodeUrlReply;
    req.pszParseFailLine = "Start pull Stream fail, Parse response fail, retcode : %d, url : %s, response : %s";

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    std::string strValue;
    CJsonFunc::GetStdString(reply.data(), "RequestID", strValue);
    strRequestID = strValue;
    return 0;
}

int CCloudBase::getPushStreamStatus(const std::string& strLiveID, uint32_t& dwStatus) {
    CloudAccount acc = account();
    CloudRequest req;
    req.pszFunc = "ns_Zantor::CCloudBase::getPushStreamStatus";
    req.eKind = HttpKind::GetByAuth;
    req.strUrl =
        FormatUrl("%s/KEVO/V1.0/Live/%s/Push/Status", acc.strCloudAddr.c_str(), EscapeSegment(strLiveID).c_str());
    req.auth(acc);
    req.bDataRequired = true;
    req.pszHttpFailLine = "Http Get Push Stream Status fail, retcode : %d, data : %s, url : %s\n";
    req.eHttpFailArgs = HttpFailArgs::CodeReplyUrl;
    req.iTransportCode = QUORVA_ERR_HTTP_GET_FAIL;

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    ReadUInt(reply.data(), "Status", dwStatus);
    return 0;
}

int CCloudBase::stopPullStream(const std::string& strLiveID, const std::string& strRequestID) {
    CloudAccount acc = account();
    CloudRequest req;
    req.pszFunc = "ns_Zantor::CCloudBase::stopPullStream";
    req.eKind = HttpKind::PutAllByAuth;
    req.strUrl =
        FormatUrl("%s/KEVO/V1.0/Live/%s/Pull/Status", acc.strCloudAddr.c_str(), EscapeSegment(strLiveID).c_str());
    req.strBody = CJsonBody().str("RequestID", strRequestID).num("Status", 3).print();
    req.auth(acc);
    req.bDataRequired = false;
    req.pszHttpFailLine = "Http Put Stop Pull Stream fail, retcode: %d, url: %s, response: %s";
    req.eHttpFailArgs = HttpFailArgs::CodeUrlReply;

    CCloudReply reply;
    return exchange(req, reply);
}

int CCloudBase::keepAlivePullStream(const std::string& strClientID, const std::vector<std::string>& vecRequestIDs,
                                    uint32_t& dwNextDelay) {
    CloudAccount acc = account();

    // The cloud keeps request IDs of at most 31 bytes.
    std::vector<std::string> vecIds;
    vecIds.reserve(vecRequestIDs.size());
    for (const auto& strId : vecRequestIDs) vecIds.push_back(strId.substr(0, kKeepAliveIdMax));
    std::vector<const char*> vecPtrs;
    vecPtrs.reserve(vecIds.size());
    for (const auto& strId : vecIds) vecPtrs.push_back(strId.c_str());

    CloudRequest req;
    req.pszFunc = "ns_Zantor::CCloudBase::keepAlivePullStream";
    req.eKind = HttpKind::PutAllByAuth;
    req.strUrl =
        FormatUrl("%s/KEVO/V1.0/Live/%s/Pull/Keepalive", acc.strCloudAddr.c_str(), EscapeSegment(strClientID).c_str());
    cJSON* pArray = cJSON_CreateStringArray(vecPtrs.data(), static_cast<int>(vecPtrs.size()));
    if (pArray == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Create keep alive request id array fail, count : %d", static_cast<int>(vecPtrs.size()));
        return QUORVA_ERR_NULL_POINTER;
    }
    req.strBody = CJsonBody().item("RIL", pArray).print();
    req.auth(acc);
    req.bDataRequired = true;
    req.pszHttpFailLine = "Http Put Pull Stream Keep Alive fail, retcode: %d, url: %s, response: %s";
    req.eHttpFailArgs = HttpFailArgs::CodeUrlReply;

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    ReadUInt(reply.data(), "ND", dwNextDelay);
    return 0;
}

}  // namespace ns_Zantor
