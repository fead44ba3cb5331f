// Read-only device queries: a device's channel list, the account's device population and a
// device's distribution configuration.
#include <cstring>
#include <utility>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "CloudFields.h"
#include "QueryList.h"
#include "json_getters.h"
#include "log.h"
#include "text.h"

// Answers three questions with one authenticated GET apiece and copies the JSON reply into the
// caller's list or record. A method takes one account snapshot, so the address and credentials it
// uses belong to the same login, then passes a CloudRequest to exchange and returns at once on a
// non-zero code, leaving the output untouched. The CCloudReply owns the parsed tree, so values are
// copied out before it goes out of scope.
#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// One "SL" element per stream entry, by position; elements past the last entry are ignored.
void ReadStreams(const cJSON* pStreams, QUORVA_CLOUD_DEV_CHL_INFO_S& stChannel) {
    size_t i = 0;
    const cJSON* pItem = nullptr;
    cJSON_ArrayForEach(pItem, pStreams) {
        // Tested before i is used as an index, so the last entry written is QUORVA_MAX_CHL_STREAM
        // - 1. Entries beyond the elements are not cleared: after a channel with three streams,
        // one with a single stream rewrites entry 0 and keeps entries 1 and 2.
        if (i >= QUORVA_MAX_CHL_STREAM) break;
        QUORVA_CHL_STREAM_INFO_S& stStream = stChannel.astStreamInfo[i++];
        ReadU32(pItem, "SID", stStream.dwStreamID);
        ReadU32(pItem, "H", stStream.dwHeight);
        ReadU32(pItem, "W", stStream.dwWidth);
        ReadU32(pItem, "BR", stStream.dwBitRate);
        ReadU32(pItem, "FR", stStream.dwFrameRate);
    }
}

}  // namespace

int CCloudBase::getCloudDevChlList(const std::string& strDevSN, CCloudDevChlQryList& list) {
    const CloudAccount acc = account();
    // The device interface is addressed by host and port here: "http://" is written in front
    // of an address without a scheme, and an address that has one (https) is kept.
    const std::string strBase = UrlScheme(acc.strCloudAddr).empty() ? "http://" + acc.strCloudAddr : acc.strCloudAddr;
    CloudRequest req("ns_Zantor::CCloudBase::getCloudDevChlList", HttpKind::GetByAuth,
                     strBase + "/KEVO/V1.0/Device/" + EscapeSegment(strDevSN) + "/ChannelList");
    req.auth(acc).failLine(CLOUD_FAIL_LINE("Http Get Cloud Dev Chl List by auth fail, url : %s ", fail.pszUrl));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    const cJSON* pChannels = cJSON_GetObjectItem(reply.data(), "CL");
    if (!cJSON_IsArray(pChannels)) return QUORVA_ERR_PARSE_FAIL;

    // Whatever an element lacks (streams included) keeps the value the elements before it left.
    return ReadArray(req, pChannels, list.m_vecEntries, RecordStart::Previous,
                     [](const cJSON* pItem, QUORVA_CLOUD_DEV_CHL_INFO_S& stChannel) {
                         ReadU32(pItem, "CID", stChannel.dwChannelID);
                         CJsonFunc::GetString(pItem, "CSN", sizeof(stChannel.szChannelSN), stChannel.szChannelSN);
                         CJsonFunc::GetBool(pItem, "CS", stChannel.dwChannelStatus);
                         CJsonFunc::GetString(pItem, "CN", sizeof(stChannel.szChannelName), stChannel.szChannelName);
                         const cJSON* pStreams = cJSON_GetObjectItem(pItem, "SL");
                         if (cJSON_IsArray(pStreams)) ReadStreams(pStreams, stChannel);
                     });
}

int CCloudBase::getCloudDevPopulation(QUORVA_CLOUD_DEV_POPUL_INFO_S& stPopulInfo) {
    const CloudAccount acc = account();
    const CloudRequest req =
        CloudRequest::apiGet("ns_Zantor::CCloudBase::getCloudDevPopulation", acc, acc.strCloudAddr + "/v2/c",
                             CLOUD_FAIL_LINE("Http Get Cloud Dev Population fail, retcode : %d, data : %s, url : %s\n",
                                             fail.iCode, fail.pszReply, fail.pszUrl));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    // A reply without "q" or "olq" still returns 0 and leaves that count as the caller set it, so
    // the record needs a starting value.
    ReadU32(reply.data(), "q", stPopulInfo.dwDevTotal);
    ReadU32(reply.data(), "olq", stPopulInfo.dwDevOnline);
    return 0;
}

int CCloudBase::getDistributeInfo(const std::string& strSerialNum, QUORVA_CLOUD_DISTRIBUTE_INFO_S& stDistributeInfo) {
    const CloudAccount acc = account();
    const CloudRequest req = CloudRequest::apiGet(
        "ns_Zantor::CCloudBase::getDistributeInfo", acc,
        acc.strCloudAddr + "/KEVO/V1.0/Device/" + EscapeSegment(strSerialNum) + "/DistributionConfig",
        CLOUD_FAIL_LINE("Http Get Distribute info fail, retcode : %d, data : %s, url : %s\n", fail.iCode, fail.pszReply,
                        fail.pszUrl));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    ReadU32(reply.data(), "EDF", stDistributeInfo.dwEDF);
    ReadU32(reply.data(), "DM", stDistributeInfo.dwDM);
    ReadU32(reply.data(), "BL", stDistributeInfo.dwBL);
    // The code GetString gives is not checked, so a failed read of "DDC" does not change the
    // return value.
    CJsonFunc::GetString(reply.data(), "DDC", sizeof(stDistributeInfo.szDDC), stDistributeInfo.szDDC);
    return 0;
}

}  // namespace ns_Zantor
