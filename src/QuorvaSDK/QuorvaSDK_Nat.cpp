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
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) {
            // The client ID signs a no-account renewal should the cloud refuse the credentials.
            return base.getDeviceNatInfo(pszDeviceName, dwNatQueryType, dwEntrySelect, *pdwCount, SdkClientID());
        },
        Finish(QUORVA_LINE("Get device nat info fail, retcode : %d, cloud count userID : %p, device username : %s")),
        lpUserID, pszDeviceName);
}
