// Requests of the no-account mode: mobile information, device binding and release, and the
// renewal of the no-account credentials. All four are account commands told apart by "t".
#include <cstring>
#include <ctime>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "json_getters.h"
#include "log.h"
#include "md5.h"
#include "text.h"

// Posts JSON commands to the "/v2/s" path of the current cloud address, the same path loginCloud
// uses. Each request method copies the account once, builds its body, wraps it with PostRequest
// and lets exchange() send it, returning any non-zero code unchanged. Reporting, binding and
// release identify the user through pwdUser(), whereas the renewal sends a time-stamped digest
// instead. The renewed credentials go back to the caller only; the stored account is not changed
// here.
#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// The flags travel as JSON strings, not JSON booleans. Only 1 counts as set: 0, 2 or any other
// value gives "false".
const char* FlagText(uint32_t dwFlag) { return dwFlag == 1 ? "true" : "false"; }

// Takes the body by value so that callers can move theirs in; their strBody must not be used after
// the call.
CloudRequest PostRequest(const char* pszFunc, const std::string& strUrl, std::string strBody) {
    CloudRequest req(pszFunc, HttpKind::PostBody, strUrl, std::move(strBody));
    req.failLine(CLOUD_FAIL_LINE("Http Post Fail, retcode : %d", fail.iCode));
    return req;
}

}  // namespace

std::string CCloudBase::noAccountHostText(const std::string& strCloudAddr) {
    std::string strHost = strCloudAddr.find("http://") != std::string::npos ? strCloudAddr.substr(7) : strCloudAddr;
    if (strHost.size() > 63) strHost.resize(63);
    return strHost;
}

int CCloudBase::reportMobileInfo(const QUORVA_MOBILE_INFO_S& stMobileInfo, QUORVA_CLOUD_LIMIT_INFO_S& stCloudLimitInfo,
                                 const std::string& strClientID) {
    const CloudAccount acc = account();
    std::string strBody = CJsonBody()
                              .str("t", "MobileInfo")
                              .str("mi", strClientID)
                              .str("pm", FieldText(stMobileInfo.szPm))
                              .str("mo", FieldText(stMobileInfo.szMo))
                              .str("mv", FieldText(stMobileInfo.szMv))
                              .str("df", FlagText(stMobileInfo.dwDf))
                              .str("jf", FlagText(stMobileInfo.dwJf))
                              .pwdUser(acc)
                              .str("jn", FieldText(stMobileInfo.szJn))
                              .str("al", FieldText(stMobileInfo.szAl))
                              .str("pf", FlagText(stMobileInfo.dwPf))
                              .str("v", FieldText(stMobileInfo.szV))
                              .print();
    CloudRequest req =
        PostRequest("ns_Zantor::CCloudBase::reportMobileInfo", acc.strCloudAddr + "/v2/s", std::move(strBody));

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    const cJSON* pLim = cJSON_GetObjectItem(reply.data(), "lim");
    // A reply without "lim" still counts as success. The limits are zeroed so that the caller does
    // not go on with values from an earlier report.
    if (!cJSON_IsObject(pLim)) {
        QLOG(LOG_LEVEL_WAR, "parseResponse:ReportmobileInfo.lim Not Found");
        stCloudLimitInfo.dwTu = 0;
        stCloudLimitInfo.dwRt = 0;
        stCloudLimitInfo.dwPn = 0;
        return 0;
    }
    // The limits travel as decimal texts. Each is read on its own: a member the cloud left out
    // is 0, never its neighbour's value.
    const auto readLimit = [pLim](const char* pszKey) {
        // A fresh zeroed buffer for each call is what keeps the limits apart: with "tu" given as
        // "5" and "rt" absent, dwTu becomes 5 and dwRt 0. A buffer shared between the calls could
        // carry the "5" over.
        char szText[64] = {0};
        CJsonFunc::GetString(pLim, pszKey, sizeof(szText), szText);
        return static_cast<uint32_t>(StrToInt(szText));
    };
    stCloudLimitInfo.dwTu = readLimit("tu");
    stCloudLimitInfo.dwRt = readLimit("rt");
    stCloudLimitInfo.dwPn = readLimit("pn");
    return 0;
}

// Any dwOperate other than NO_ACCOUNT_BIND takes the release branch, so a new operation needs its
// own case before callers may pass it.
int CCloudBase::noAccountOperate(uint32_t dwOperate, const QUORVA_NO_ACCOUNT_INFO_S& stNoAccountInfo,
                                 const std::string& strClientID) {
    const CloudAccount acc = account();
    const std::string strHost = noAccountHostText(acc.strCloudAddr);
    std::string strBody;
    if (dwOperate == NO_ACCOUNT_BIND) {
        strBody = CJsonBody()
                      .str("t", "UpdateNoAccountDevInfo")
                      .str("n", FieldText(stNoAccountInfo.szDevName))
                      .str("sn", FieldText(stNoAccountInfo.szDeviceSN))
                      .str("mi", strClientID)
                      .pwdUser(acc)
                      .str("ki", strHost)
                      .print();
    } else {
        // Release sends no device name; the serial number and the client identifier say which
        // binding is meant.
        strBody = CJsonBody()
                      .str("t", "Cancelbinding")
                      .str("sn", FieldText(stNoAccountInfo.szDeviceSN))
                      .str("mi", strClientID)
                      .pwdUser(acc)
                      .str("ki", strHost)
                      .print();
    }
    CloudRequest req =
        PostRequest("ns_Zantor::CCloudBase::noAccountOperate", acc.strCloudAddr + "/v2/s", std::move(strBody));
    CCloudReply reply;
    return exchange(req, reply);
}

int CCloudBase::updateNoAccountUserInfo(std::string& strUserName, std::string& strPassword,
                                        const std::string& strClientID) {
    const CloudAccount acc = account();
    // Read once and used for both the digest and "tm". Two clock readings could fall in different
    // seconds, and the cloud could then not rebuild the digest from the time it was sent.
    const std::string strTime = std::to_string(static_cast<long long>(std::time(nullptr)));
    // The cloud computes the same digest over the joined text cut to 63 characters.
    std::string strAuth = acc.strUserName + strClientID + strTime;
    // Order and cut are part of the agreement with the cloud. With a 20-character user name, a
    // 36-character client identifier and a 10-digit time, the 66 characters lose the last three
    // digits of the time in the digest, while "tm" still carries it in full.
    if (strAuth.size() > 63) strAuth.resize(63);

    std::string strBody = CJsonBody()
                              .str("t", "UpdateNoAccount")
                              .str("mi", strClientID)
                              .str("tm", strTime)
                              .str("au", Md5Hex(strAuth))
                              .print();
    CloudRequest req =
        PostRequest("ns_Zantor::CCloudBase::updateNoAccountUserInfo", acc.strCloudAddr + "/v2/s", std::move(strBody));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    // A member the reply lacks gives an empty text.
    char szUser[260] = {0};
    char szPassword[260] = {0};
    CJsonFunc::GetString(reply.data(), "u", sizeof(szUser), szUser);
    CJsonFunc::GetString(reply.data(), "p", sizeof(szPassword), szPassword);
    // Both outputs are replaced only after a successful exchange, so a failed renewal leaves the
    // caller's old credentials usable. After success, check for empty texts before storing the
    // pair.
    strUserName = szUser;
    strPassword = szPassword;
    return 0;
}

}  // namespace ns_Zantor
