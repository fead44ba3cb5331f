// Share records: the account's records ("/v2/p") and one device's records ("/v4/p/<device>"),
// the latter either on the login's account or with an address and credentials given directly.
#include <cstring>
#include <string>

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

// Where the device request goes and how it reports: the login's account or the caller's.
struct DevRecordSource {
    const char* pszFunc;     // request name in its lines
    std::string strPrefix;   // cloud address
    std::string strUserPwd;  // credential text
    int iEmptyCode;          // code of an empty "data" or "sr"
};

// Reads a number sent as text. The buffer is zeroed on each call, so a key that writes nothing
// leaves an empty string for StrToInt and not the previous element's digits.
int64_t DecimalField(const cJSON* pElement, const char* pszKey) {
    char szText[64] = {0};
    CJsonFunc::GetString(pElement, pszKey, sizeof(szText), szText);
    return static_cast<int64_t>(StrToInt(szText));
}

int GetDevShareRecords(const CCloudBase& cloud, const DevRecordSource& src, const std::string& strDevUserName,
                       QUORVA_DEV_SHARE_RECORD_INFO_S& stDevInfo, CCloudDevShareRecordList& list) {
    CloudRequest req(src.pszFunc, HttpKind::GetByAuth, src.strPrefix + "/v4/p/" + EscapeSegment(strDevUserName));
    req.authAs(src.strUserPwd).failLine(CLOUD_FAIL_LINE("Http fail, url : %s ", fail.pszUrl));
    CCloudReply reply;
    int iRet = cloud.exchange(req, reply);
    if (iRet != 0) return iRet;

    const char* pszUrl = req.strUrl.c_str();
    const char* pszReply = reply.text().c_str();
    if (!cJSON_IsArray(reply.data())) return ParseFail(req, reply);
    if (cJSON_GetArraySize(reply.data()) == 0) {
        QLOG_AS(LOG_LEVEL_ERR, src.pszFunc, "Fail. size is 0, retcode : %d, url : %s, response : %s", 0, pszUrl,
                pszReply);
        return src.iEmptyCode;
    }
    const cJSON* pDevice = cJSON_GetArrayItem(reply.data(), 0);
    ReadText(pDevice, "n", stDevInfo.szDevUserName);
    ReadText(pDevice, "n2", stDevInfo.szDevName);
    const cJSON* pRecords = cJSON_GetObjectItem(pDevice, "sr");
    if (pRecords == nullptr) {
        QLOG_AS(LOG_LEVEL_ERR, src.pszFunc, "Fail. retcode : %d, url : %s, response : %s",
                static_cast<int>(QUORVA_ERR_NO_DATA), pszUrl, pszReply);
        return QUORVA_ERR_NO_DATA;
    }
    if (!cJSON_IsArray(pRecords)) return ParseFail(req, reply);
    const int iCount = cJSON_GetArraySize(pRecords);
    stDevInfo.dwRecordNum = static_cast<uint32_t>(iCount);
    if (iCount == 0) {
        QLOG_AS(LOG_LEVEL_ERR, src.pszFunc, "Fail. share reord number is 0, retcode : %d, url : %s, response : %s", 0,
                pszUrl, pszReply);
        return src.iEmptyCode;
    }
    return ReadArray(req, pRecords, list.m_vecEntries, RecordStart::Empty,
                     [](const cJSON* pElement, QUORVA_DEV_SHARE_RECORD_S& stRecord) {
                         ReadText(pElement, "stu", stRecord.szStu);
                         ReadText(pElement, "stm", stRecord.szStm);
                         ReadText(pElement, "ste", stRecord.szSte);
                         stRecord.llSdt = DecimalField(pElement, "sdt");
                         stRecord.llSdte = DecimalField(pElement, "sdte");
                         ReadText(pElement, "sp", stRecord.szSp);
                         int64_t llCh = 0;
                         CJsonFunc::GetINT64(pElement, "ch", llCh);
                         stRecord.llCh = llCh;
                         ReadText(pElement, "sd", stRecord.szSd);
                         ReadText(pElement, "chn", stRecord.szChn);
                     });
}

}  // namespace

int CCloudBase::getShareRecordList(CCloudDevShareRecordQryList& list) {
    const CloudAccount acc = account();
    const CloudRequest req =
        CloudRequest::authGet("ns_Zantor::CCloudBase::getShareRecordList", acc, acc.strCloudAddr + "/v2/p");
    CCloudReply reply;
    const int iRet = exchangeList(req, reply);
    if (iRet != 0) return iRet;

    // A text an element lacks keeps the value before it.
    return ReadArray(req, reply.data(), list.m_vecEntries, RecordStart::Previous,
                     [](const cJSON* pElement, QUORVA_SHARE_RECORD_S& stRecord) {
                         ReadText(pElement, "du", stRecord.szDu);
                         ReadText(pElement, "n", stRecord.szDevUserName);
                         ReadText(pElement, "n2", stRecord.szDevName);
                         ReadText(pElement, "stu", stRecord.szStu);
                         ReadText(pElement, "stm", stRecord.szStm);
                         ReadText(pElement, "ste", stRecord.szSte);
                         stRecord.llDevTime = DecimalField(pElement, "dt");
                         ReadText(pElement, "sd", stRecord.szSd);
                     });
}

int CCloudBase::getCloudDevShareRecordList(const std::string& strDevUserName, QUORVA_DEV_SHARE_RECORD_INFO_S& stDevInfo,
                                           CCloudDevShareRecordList& list) {
    const CloudAccount acc = account();
    const DevRecordSource src{"ns_Zantor::CCloudBase::getCloudDevShareRecordList", acc.strCloudAddr,
                              MakeCredentials(acc.strUserName, acc.strPassword), static_cast<int>(QUORVA_ERR_FAIL)};
    return GetDevShareRecords(*this, src, strDevUserName, stDevInfo, list);
}

int CCloudBase::getCloudDevShareRecordListByDynamic(const std::string& strCloudSrvUrl, const std::string& strUserName,
                                                    const std::string& strPasswd, const std::string& strDevUserName,
                                                    QUORVA_DEV_SHARE_RECORD_INFO_S& stDevInfo,
                                                    CCloudDevShareRecordList& list) {
    const DevRecordSource src{"ns_Zantor::CCloudBase::getCloudDevShareRecordListByDynamic", strCloudSrvUrl,
                              MakeCredentials(strUserName, strPasswd), -1};
    return GetDevShareRecords(*this, src, strDevUserName, stDevInfo, list);
}

}  // namespace ns_Zantor
