// Cloud recording index: time blocks with recordings and the M3U8 playlist of a window.
#include <cmath>
#include <cstdint>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "CloudFields.h"
#include "QueryList.h"
#include "json_getters.h"
#include "log.h"
#include "text.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// Whole seconds as a signed 32-bit value: toward zero, out-of-range values clamp to the bound
// and NaN gives 0, so the conversion is always defined.
int WholeSeconds(double d) {
    // NaN has to be caught first: it compares false with both bounds and would reach the cast,
    // where the conversion is undefined.
    if (std::isnan(d)) return 0;
    // Both bounds are exact as doubles, so the comparisons do not round. A time of 3000000000.0
    // becomes INT32_MAX here.
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    // The value now fits and the cast drops the fraction: 1.9 gives 1 and -1.9 gives -1.
    return static_cast<int>(d);
}

}  // namespace

int CCloudBase::getCloudVideoTimeList(const QUORVA_FIND_VIDEO_TIME_COND_S& stCond, const std::string& strSerialNum,
                                      CCloudVideoTimeBlockQryList& list) {
    const CloudAccount acc = account();
    CloudRequest req("ns_Zantor::CCloudBase::getCloudVideoTimeList", HttpKind::GetByAuth,
                     FormatText("%s/KEVO/V1.0/device/%s/ObjectTimeInfo?CID=%d&BT=%d&ET=%d", acc.strCloudAddr.c_str(),
                                EscapeSegment(strSerialNum).c_str(), AsSigned(stCond.dwChannelID),
                                WholeSeconds(stCond.dBeginTime), WholeSeconds(stCond.dEndTime)));
    req.auth(acc).failLine(CLOUD_FAIL_LINE("Http Get Cloud Video Time List by auth fail, url : %s ", fail.pszUrl));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    // Members of an object "data" would otherwise be read as blocks.
    if (!cJSON_IsArray(reply.data())) return ParseFail(req, reply);
    return ReadArray(req, reply.data(), list.m_vecEntries, RecordStart::Previous,
                     [](const cJSON* pElement, QUORVA_VIDEO_TIME_BLOCK_S& stBlock) {
                         double dBegin = 0;
                         double dEnd = 0;
                         CJsonFunc::GetDouble(pElement, "BT", dBegin);
                         CJsonFunc::GetDouble(pElement, "ET", dEnd);
                         stBlock.dBeginTime = dBegin;
                         stBlock.dEndTime = dEnd;
                     });
}

// Unlike the time list, this request keeps fractions: %lf prints six decimals, so 100.5 is sent as
// 100.500000.
int CCloudBase::getCloudVideoM3u8Info(const QUORVA_FIND_VIDEO_TIME_COND_S& stCond, const std::string& strSerialNum,
                                      QUORVA_VIDEO_M3U8_INFO_S& stInfo) {
    const CloudAccount acc = account();
    const CloudRequest req =
        CloudRequest::apiGet("ns_Zantor::CCloudBase::getCloudVideoM3u8Info", acc,
                             FormatText("%s/KEVO/V1.0/Device/%s/StreamObjectInfo?CID=%d&BT=%lf&ET=%lf",
                                        acc.strCloudAddr.c_str(), EscapeSegment(strSerialNum).c_str(),
                                        AsSigned(stCond.dwChannelID), stCond.dBeginTime, stCond.dEndTime),
                             CLOUD_FAIL_LINE("Http Get Video M3u8 info fail, retcode : %d, data : %s, url : %s\n",
                                             fail.iCode, fail.pszReply, fail.pszUrl));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    const cJSON* pData = reply.data();
    // All four members are required, and the first one missing ends the call with
    // QUORVA_ERR_NO_DATA. The times are read straight into stInfo, so those read before the
    // failure remain there.
    if (CJsonFunc::GetDouble(pData, "OBT", stInfo.dObjBeginTime) != 0) return QUORVA_ERR_NO_DATA;
    if (CJsonFunc::GetDouble(pData, "OET", stInfo.dObjEndTime) != 0) return QUORVA_ERR_NO_DATA;
    if (CJsonFunc::GetDouble(pData, "Expire", stInfo.dExpire) != 0) return QUORVA_ERR_NO_DATA;
    // The playlist is first read into a string that can grow, so its presence is checked without
    // regard to the host's buffer. A host that gives no buffer still gets the three times and a
    // return of 0.
    std::string strM3u8;
    if (CJsonFunc::GetStdString(pData, "M3u8", strM3u8) != 0) return QUORVA_ERR_NO_DATA;
    // The host's buffer holds dwM3u8Size bytes; a size of 0 or less takes nothing.
    if (stInfo.dwM3u8Size > 0 && stInfo.pszM3u8 != nullptr)
        CopyText(stInfo.pszM3u8, static_cast<size_t>(stInfo.dwM3u8Size), strM3u8.c_str());
    return 0;
}

}  // namespace ns_Zantor
