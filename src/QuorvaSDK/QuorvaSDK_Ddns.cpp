// DDNS lookup by domain name. Needs neither a login nor QUORVA_Init.
#include <string>

#include "CloudBase.h"
#include "ExportFrame.h"
#include "text.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API int QUORVA_GetDDNSInfo(const char* pszUrl, const char* pszDominName, const char* pszPasswd, char* pszDominIP,
                                  unsigned int* pudwPort) {
    QUORVA_CHECK_PTR(pszUrl, 0);
    QUORVA_CHECK_PTR(pszDominName, 0);
    QUORVA_CHECK_PTR(pszPasswd, 0);
    QUORVA_CHECK_PTR(pszDominIP, 0);
    QUORVA_CHECK_PTR(pudwPort, 0);
    return ExportGuard(__func__, 0, [&] {
        // Results land in locals first: a failed lookup leaves the host's buffers as they were.
        std::string strIP;
        uint32_t dwPort = 0;
        int iRet = CCloudBase::getDDNSInfo(pszUrl, pszDominName, pszPasswd, strIP, dwPort);
        if (iRet != 0) {
            // The request has logged the cause.
            SetLastErr(QUORVA_ERR_DDNS_FAIL);
            return 0;
        }
        CopyText(pszDominIP, QUORVA_TEXT_LEN, strIP.c_str());
        *pudwPort = dwPort;
        return 1;
    });
}
