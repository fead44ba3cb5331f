// How a device is reachable: its NAT information.
#include "ExportFrame.h"
#include "QuorvaBase.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API int QUORVA_GetDeviceNatInfo(void* lpUserID, const char* pszDeviceName, unsigned int dwNatQueryType,
                                       unsigned int dwEntrySelect, QUORVA_DEV_NAT_INFO_S* pdwCount) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszDeviceName, 0);
    QUORVA_CHECK_PTR(pdwCount, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    // The client ID signs a no-account renewal should the cloud refuse the credentials.
    const std::string strClientID = SdkInstance()->getClientID();
    int iRet = login->getDeviceNatInfo(pszDeviceName, dwNatQueryType, dwEntrySelect, *pdwCount, strClientID);
    if (iRet != 0)
        QUORVA_FAIL(login, iRet, 0,
                    "Get device nat info fail, retcode : %d, cloud count userID : %p, device username : %s", iRet,
                    lpUserID, pszDeviceName);
    login.release();
    return 1;
}
