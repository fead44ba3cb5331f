// DDNS lookup: a device's public address and port by its domain name. Needs no login.
#include <cstring>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "http.h"
#include "json_getters.h"
#include "log.h"
#include "md5.h"
#include "quorva_config.h"
#include "text.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// The first ";"-separated item of the port list as a decimal number; -1 when there is none.
int32_t FirstPort(const char* pszPorts) {
    const char* pszItem = pszPorts + std::strspn(pszPorts, ";");
    if (*pszItem == '\0') return -1;
    const std::string strItem(pszItem, std::strcspn(pszItem, ";"));
    return StrToInt(strItem.c_str());
}

}  // namespace

// The host's password is not sent: the server knows this library by its service tag.
int CCloudBase::getDDNSInfo(const std::string& strUrl, const std::string& strDomainName,
                            const std::string& /*strPasswd*/, std::string& strDomainIP, uint32_t& dwPort) {
    const std::string strTag = QUORVA_DDNS_SERVICE_TAG;
    const std::string strSigned = (strTag + strDomainName).substr(0, 63);

    CloudRequest req("ns_Zantor::CCloudBase::getDDNSInfo", HttpKind::PostBody, strUrl,
                     CJsonBody()
                         .str("t", "GetDevInfo")
                         .str("n", strDomainName)
                         .str("u", strTag)
                         .str("p", Md5Hex(strSigned))
                         .print());
    req.failLine(CLOUD_FAIL_LINE("Http post get ddns info fail, url : %s ", fail.pszUrl));
    CCloudReply reply;
    int iRet = exchangeWith(HttpSchemes::HttpOrHttps, req, reply);
    if (iRet != 0) return iRet;

    std::string strIP;
    iRet = CJsonFunc::GetStdString(reply.data(), "ip", strIP);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Parse IP address fail, retcode : %d", iRet);
        return iRet;
    }
    char szPorts[64] = {0};
    iRet = CJsonFunc::GetString(reply.data(), "np", sizeof(szPorts), szPorts);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Parse net port fail, retcode : %d", iRet);
        return iRet;
    }
    strDomainIP = strIP;
    dwPort = static_cast<uint32_t>(FirstPort(szPorts));
    return 0;
}

}  // namespace ns_Zantor
