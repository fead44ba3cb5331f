// Cloud recording index: time blocks with recordings and the M3U8 playlist of a window.
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <cstdio>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "QueryList.h"
#include "common_func.h"
#include "log.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// printf into a string of whatever length the result needs (URLs are never cut).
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

// Whole seconds as a signed 32-bit value: toward zero, out-of-range values clamp to the bound
// and NaN gives 0, so the conversion is always defined.
int WholeSeconds(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(d);
}

inline int AsSigned(uint32_t dw) { return static_cast<int>(static_cast<int32_t>(dw)); }

}  // namespace

int CCloudBase::getCloudVideoTimeList(const QUORVA_FIND_VIDEO_TIME_COND_S& stCond, const std::string& strSerialNum,
                                      CCloudVideoTimeBlockQryList& list) {
    CloudAccount acc = account();
    CloudRequest req;
    req.pszFunc = "ns_Zantor::CCloudBase::getCloudVideoTimeList";
    req.eKind = HttpKind::GetByAuth;
    req.strUrl = FormatUrl("%s/KEVO/V1.0/device/%s/ObjectTimeInfo?CID=%d&BT=%d&ET=%d", acc.strCloudAddr.c_str(),
                           EscapeSegment(strSerialNum).c_str(), AsSigned(stCond.dwChannelID),
                           WholeSeconds(stCond.dBeginTime), WholeSeconds(stCond.dEndTime));
    req.auth(acc);
    req.bDataRequired = true;
    req.pszHttpFailLine = "Http Get Cloud Video Time List by auth fail, url : %s ";
    req.eHttpFailArgs = HttpFailArgs::Url;

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    // Members of an object "data" would otherwise be read as blocks.
    if (!cJSON_IsArray(reply.data())) {
        QLOG(LOG_LEVEL_ERR, "Parse fail, url : %s, response : %s", req.strUrl.c_str(), reply.text().c_str());
        return QUORVA_ERR_PARSE_FAIL;
    }
    QUORVA_VIDEO_TIME_BLOCK_S stBlock{};
    const cJSON* pElement = nullptr;
    cJSON_ArrayForEach(pElement, reply.data()) {
        double dBegin = 0;
        double dEnd = 0;
        CJsonFunc::GetDouble(pElement, "BT", dBegin);
        CJsonFunc::GetDouble(pElement, "ET", dEnd);
        stBlock.dBeginTime = dBegin;
        stBlock.dEndTime = dEnd;
        list.m_lstEntries.push_back(stBlock);
    }
    return 0;
}

int CCloudBase::getCloudVideoM3u8Info(const QUORVA_FIND_VIDEO_TIME_COND_S& stCond, const std::string& strSerialNum,
                                      QUORVA_VIDEO_M3U8_INFO_S& stInfo) {
    CloudAccount acc = account();
    CloudRequest req;
    req.pszFunc = "ns_Zantor::CCloudBase::getCloudVideoM3u8Info";
    req.eKind = HttpKind::GetByAuth;
    req.strUrl = FormatUrl("%s/KEVO/V1.0/Device/%s/StreamObjectInfo?CID=%d&BT=%lf&ET=%lf", acc.strCloudAddr.c_str(),
                           EscapeSegment(strSerialNum).c_str(), AsSigned(stCond.dwChannelID), stCond.dBeginTime,
                           stCond.dEndTime);
    req.auth(acc);
    req.bDataRequired = true;
    req.pszHttpFailLine = "Http Get Video M3u8 info fail, retcode : %d, data : %s, url : %s\n";
    req.eHttpFailArgs = HttpFailArgs::CodeReplyUrl;
    req.iTransportCode = QUORVA_ERR_HTTP_GET_FAIL;

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    const cJSON* pData = reply.data();
    if (CJsonFunc::GetDouble(pData, "OBT", stInfo.dObjBeginTime) != 0) return QUORVA_ERR_NO_DATA;
    if (CJsonFunc::GetDouble(pData, "OET", stInfo.dObjEndTime) != 0) return QUORVA_ERR_NO_DATA;
    if (CJsonFunc::GetDouble(pData, "Expire", stInfo.dExpire) != 0) return QUORVA_ERR_NO_DATA;
    std::string strM3u8;
    if (CJsonFunc::GetStdString(pData, "M3u8", strM3u8) != 0) return QUORVA_ERR_NO_DATA;
    // The host's buffer holds dwM3u8Size bytes; a size of 0 or less takes nothing.
    if (stInfo.dwM3u8Size > 0 && stInfo.pszM3u8 != nullptr)
        CopyText(stInfo.pszM3u8, static_cast<size_t>(stInfo.dwM3u8Size), strM3u8.c_str());
    return 0;
}

}  // namespace ns_Zantor
