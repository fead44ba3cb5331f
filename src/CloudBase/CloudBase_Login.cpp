// The account login request.
#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "json_getters.h"
#include "log.h"
#include "md5.h"
#include "text.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

int CCloudBase::loginCloud(const std::string& strUrl, const std::string& strUserName, const std::string& strPassword,
                           bool bHash, bool* pbAnswered) {
    if (UrlScheme(strUrl) == "https") requireHttps();
    const std::string strPlain = strPassword.substr(0, 63);
    const std::string strPwdField = bHash ? Md5Hex(strPlain) : strPlain;

    CloudRequest req(
        "ns_Zantor::CCloudBase::loginCloud", HttpKind::PostBody, strUrl + "/v2/s",
        CJsonBody().str("cf", "false").str("u", strUserName).str("p", strPwdField).str("t", "Register").print());
    req.failLine(CLOUD_FAIL_LINE("Http Post Login cloud fail, retcode : %d", fail.iCode));

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (pbAnswered != nullptr) *pbAnswered = reply.transportCode() == 0;
    if (iRet != 0) return iRet;

    // A member the reply lacks keeps the value set before the request.
    char szUser[260] = {0};
    CopyText(szUser, strUserName);
    CJsonFunc::GetString(reply.data(), "u", sizeof(szUser), szUser);
    // An empty "sa" names no address: later requests would go nowhere, so keep the given URL.
    std::string strCloudAddr;
    CJsonFunc::GetStdString(reply.data(), "sa", strCloudAddr);
    if (strCloudAddr.empty()) strCloudAddr = strUrl;
    strCloudAddr = KeepSecureScheme(httpsOnly(), strCloudAddr, "ns_Zantor::CCloudBase::loginCloud");
    setAccount(strCloudAddr, szUser, strPwdField);
    return 0;
}

}  // namespace ns_Zantor
