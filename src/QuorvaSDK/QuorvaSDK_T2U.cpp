// Tunnel payload, this client's public address and its NAT type.
#include "ExportFrame.h"
#include "NetT2U.h"
#include "QuorvaBase.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API int QUORVA_SetT2UPayLoad(unsigned int dwT2UPayload) {
    const int iRet = CNetT2U::NetT2U_SetT2UPayLoad(dwT2UPayload);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Set T2U PayLoad fail, retcode : %d", iRet);
        SetLastErr(QUORVA_ERR_T2U_FAIL);
        return 0;
    }
    return 1;
}

QUORVA_API int QUORVA_GetNatIP(void* lpUserID, const char* pszStunIp, char* pszIPAddr, unsigned int* pdwPort) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszStunIp, 0);
    QUORVA_CHECK_PTR(pszIPAddr, 0);
    QUORVA_CHECK_PTR(pdwPort, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    const int iRet = login->getNatIP(pszStunIp, pszIPAddr, pdwPort);
    if (iRet != 0) QUORVA_FAIL(login, QUORVA_ERR_T2U_FAIL, 0, "Get NAT type fail, retcode : %d", iRet);
    login.release();
    return 1;
}

QUORVA_API int QUORVA_GetNATType(const char* lpUserID, unsigned int* pdwNatType) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pdwNatType, 0);
    const int iRet = CNetT2U::NetT2U_GetNATType(lpUserID, pdwNatType);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Get NAT type fail, retcode : %d", iRet);
        SetLastErr(QUORVA_ERR_T2U_FAIL);
        return 0;
    }
    return 1;
}
