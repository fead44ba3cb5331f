// Live-stream requests of the device and live interface: live identifier, RTMP address,
// pull requests and their keepalive.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "CloudFields.h"
#include "json_getters.h"
#include "log.h"
#include "mem_management.h"
#include "text.h"

// Asks the cloud for live-stream data and turns each reply into output parameters. Every request
// method takes one copy of the account, builds a request from it, and passes it to exchange(); a
// non-zero code from there goes straight back to the caller, so outputs change only after a
// successful exchange. The values chain the calls together: the identifier from getLiveID names
// the stream in the pull and push requests, and the request ID from startPullStream is what
// stopPullStream and keepAlivePullStream send back. Just the keepalive handles several pulls at
// once, which is why it needs the array helper.
#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// The cloud keeps request IDs of at most 31 bytes: each travels in a zero-filled slot.
constexpr uint32_t kKeepAliveSlot = 32;

// The "RIL" array of the identifiers in the order given; null when memory runs out. The slots
// and their table are tracked allocations that live until cJSON has copied them.
cJSON* RequestIdArray(const std::vector<std::string>& vecRequestIDs) {
    // Keeps dwNum * 32 within 32 bits: 134217727 identifiers need 4294967264 bytes, while one more
    // would wrap the product to 0 and leave the copy loop writing past its block. The same bound
    // makes the later cast of the count to int lossless.
    if (vecRequestIDs.size() > UINT32_MAX / kKeepAliveSlot) return nullptr;
    const uint32_t dwNum = static_cast<uint32_t>(vecRequestIDs.size());
    char* pSlots = MEM_NewArray(dwNum * kKeepAliveSlot, LOG_LAYER, __LINE__, __func__);
    void** ppTable = MEM_NewPtrArray(dwNum, LOG_LAYER, __LINE__, __func__);
    cJSON* pArray = nullptr;
    if (pSlots != nullptr && ppTable != nullptr) {
        // The zero fill supplies the terminators, because the copy below writes none.
        std::memset(pSlots, 0, static_cast<size_t>(dwNum) * kKeepAliveSlot);
        for (uint32_t i = 0; i < dwNum; ++i) {
            char* pSlot = pSlots + static_cast<size_t>(i) * kKeepAliveSlot;
            // Copies at most 31 bytes, so the last byte of the slot stays zero. A 40-byte
            // identifier is therefore sent as its first 31 bytes, and a 10-byte one is followed by
            // 22 zeros.
            std::memcpy(pSlot, vecRequestIDs[i].data(), std::min<size_t>(vecRequestIDs[i].size(), kKeepAliveSlot - 1));
            ppTable[i] = pSlot;
        }
        pArray = cJSON_CreateStringArray(reinterpret_cast<const char* const*>(ppTable), static_cast<int>(dwNum));
    }
    // Reached whether or not both allocations worked, so a block obtained alone is released too.
    MEM_DeleteArray(ppTable, LOG_LAYER, __LINE__, __func__);
    MEM_DeleteArray(pSlots, LOG_LAYER, __LINE__, __func__);
    // The caller owns the array. Null also covers the case where cJSON itself could not build it.
    return pArray;
}

// Only the identifier is escaped, since it must stay a single path segment. The tail is appended
// as it is, so it has to be finished URL text with its own leading slash, such as "/Push/Status".
std::string LiveUrl(const CloudAccount& acc, const std::string& strLiveID, const char* pszTail) {
    return acc.strCloudAddr + "/KEVO/V1.0/Live/" + EscapeSegment(strLiveID) + pszTail;
}

}  // namespace

int CCloudBase::getLiveID(const std::string& strSerialNum, uint32_t dwCID, uint32_t dwSID, uint32_t dwCM,
                          uint32_t dwLMC, std::string& strLiveID, uint32_t& dwLiveModeServer) {
    const CloudAccount acc = account();
    const CloudRequest req =
        CloudRequest::apiGet("ns_Zantor::CCloudBase::getLiveID", acc,
                             FormatText("%s/KEVO/V1.0/Device/%s/LiveID?CID=%d&CSN=%s&SID=%d&CM=%d&LMC=%d",
                                        acc.strCloudAddr.c_str(), EscapeSegment(strSerialNum).c_str(), AsSigned(dwCID),
                                        "", AsSigned(dwSID), AsSigned(dwCM), AsSigned(dwLMC)),
                             CLOUD_FAIL_LINE("Http Get Get LiveID fail, retcode : %d, data : %s, url : %s\n",
                                             fail.iCode, fail.pszReply, fail.pszUrl));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    // Emptied first, so that a reply without "LiveID" cannot leave an identifier from an earlier
    // call in place. The method still returns 0 then, and callers have to check for an empty text.
    strLiveID.clear();
    CJsonFunc::GetStdString(reply.data(), "LiveID", strLiveID);
    ReadU32(reply.data(), "LMS", dwLiveModeServer);
    return 0;
}

int CCloudBase::getRtmpUrl(const std::string& strLiveID, uint32_t dwType, std::string& strUrl) {
    const CloudAccount acc = account();
    const CloudRequest req =
        CloudRequest::apiGet("ns_Zantor::CCloudBase::getRtmpUrl", acc,
                             LiveUrl(acc, strLiveID, "/Pull/Addr?Type=") + std::to_string(AsSigned(dwType)),
                             CLOUD_FAIL_LINE("Http Get Get Rtmp Url fail, retcode : %d, data : %s, url : %s\n",
                                             fail.iCode, fail.pszReply, fail.pszUrl));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    // As with the live identifier, success with an empty URL means the reply had no usable "Addr".
    strUrl.clear();
    CJsonFunc::GetStdString(reply.data(), "Addr", strUrl);
    return 0;
}

int CCloudBase::startPullStream(const std::string& strLiveID, const std::string& strClientID,
                                std::string& strRequestID) {
    const CloudAccount acc = account();
    // Start and stop share the "/Pull/Status" path and differ in HTTP method and body: a POST with
    // "Status" 1 here, a PUT with 3 in stopPullStream. This body names the client, as no request
    // ID exists until the cloud answers.
    CloudRequest req("ns_Zantor::CCloudBase::startPullStream", HttpKind::PostAllByAuth,
                     LiveUrl(acc, strLiveID, "/Pull/Status"),
                     CJsonBody().str("ClientID", strClientID).num("Status", 1).print());
    req.auth(acc).failLine(CLOUD_FAIL_LINE("Http Put Start Pull Stream fail, retcode: %d, url: %s, response: %s",
                                           fail.iCode, fail.pszUrl, fail.pszReply));
    // A reply that cannot be parsed gets its own log text, which tells it apart from a failed HTTP
    // call.
    req.parseFailLine(
        CLOUD_FAIL_LINE("Start pull Stream fail, Parse response fail, retcode : %d, url : %s, response : %s",
                        fail.iCode, fail.pszUrl, fail.pszReply));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    // The caller must keep this identifier, because nothing here stores it and the pull can be
    // neither stopped nor kept alive through these methods without it.
    strRequestID.clear();
    CJsonFunc::GetStdString(reply.data(), "RequestID", strRequestID);
    return 0;
}

int CCloudBase::getPushStreamStatus(const std::string& strLiveID, uint32_t& dwStatus) {
    const CloudAccount acc = account();
    const CloudRequest req =
        CloudRequest::apiGet("ns_Zantor::CCloudBase::getPushStreamStatus", acc, LiveUrl(acc, strLiveID, "/Push/Status"),
                             CLOUD_FAIL_LINE("Http Get Push Stream Status fail, retcode : %d, data : %s, url : %s\n",
                                             fail.iCode, fail.pszReply, fail.pszUrl));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    // The cloud's number is handed on without mapping or range check.
    ReadU32(reply.data(), "Status", dwStatus);
    return 0;
}

int CCloudBase::stopPullStream(const std::string& strLiveID, const std::string& strRequestID) {
    const CloudAccount acc = account();
    CloudRequest req("ns_Zantor::CCloudBase::stopPullStream", HttpKind::PutAllByAuth,
                     LiveUrl(acc, strLiveID, "/Pull/Status"),
                     CJsonBody().str("RequestID", strRequestID).num("Status", 3).print());
    // Nothing is read from this reply, so its data is marked optional and the code from exchange()
    // is the whole result.
    req.auth(acc).dataOptional().failLine(CLOUD_FAIL_LINE(
        "Http Put Stop Pull Stream fail, retcode: %d, url: %s, response: %s", fail.iCode, fail.pszUrl, fail.pszReply));
    CCloudReply reply;
    return exchange(req, reply);
}

int CCloudBase::keepAlivePullStream(const std::string& strClientID, const std::vector<std::string>& vecRequestIDs,
                                    uint32_t& dwNextDelay) {
    const CloudAccount acc = account();

    // Built before the request, so that running out of memory ends the call without contacting the
    // cloud.
    cJSON* pArray = RequestIdArray(vecRequestIDs);
    if (pArray == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Create keep alive request id array fail, count : %d",
             static_cast<int>(vecRequestIDs.size()));
        return QUORVA_ERR_NULL_POINTER;
    }
    // The path carries the client identifier where the other requests have the live identifier;
    // the streams are named by the request IDs in the body. pArray is handed to the body here and
    // must not be deleted afterwards in this method.
    CloudRequest req("ns_Zantor::CCloudBase::keepAlivePullStream", HttpKind::PutAllByAuth,
                     acc.strCloudAddr + "/KEVO/V1.0/Live/" + EscapeSegment(strClientID) + "/Pull/Keepalive",
                     CJsonBody().item("RIL", pArray).print());
    req.auth(acc).failLine(CLOUD_FAIL_LINE("Http Put Pull Stream Keep Alive fail, retcode: %d, url: %s, response: %s",
                                           fail.iCode, fail.pszUrl, fail.pszReply));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    // Passed on as received, for the caller to time its next keepalive; no timer is started here.
    ReadU32(reply.data(), "ND", dwNextDelay);
    return 0;
}

}  // namespace ns_Zantor
