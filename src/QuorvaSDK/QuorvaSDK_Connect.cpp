// Connecting to a device (directly or through a tunnel) and closing the connection.
#include <cstring>
#include <string>

#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "mem_management.h"
#include "text.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

namespace {

// QUORVA_Connect after its argument checks.
void* ConnectDevice(const char* pszExport, void* lpUserID, const char* pszDeviceName, uint32_t dwNetworkMode,
                    uint32_t dwNoNatProbe, QUORVA_DEV_NAT_INFO_S* pdwCount, QUORVA_CONNECT_INFO_S* pstDevInfo) {
    CLoginRef login(lpUserID, pszExport, __LINE__);
    if (!login) return nullptr;

    // The connection is a login object of its own carrying the account's credentials.
    int iRet = QUORVA_ERR_NULL_POINTER;
    CTrackedPtr<CQuorvaBase> connect(MEM_NewObject<CQuorvaBase>(LOG_LAYER, __LINE__, pszExport), LOG_LAYER, pszExport);
    if (connect) {
        connect->setPresetFlag(login->presetFlag());
        // The device's cloud address as the NAT information step asked it; the connection of
        // an https login stays https whatever that address says.
        if (login->cloud().httpsOnly()) connect->cloud().requireHttps();
        const CloudAccount acc = login->cloud().account();
        connect->setLoginInfo(login->deviceCloudAddress(*pdwCount, pszExport), acc.strUserName, acc.strPassword);
        iRet = connect->createConnect(login.get(), pszDeviceName, dwNetworkMode, dwNoNatProbe, pdwCount, pstDevInfo);
    }
    // Registered only beside an account that is still logged in; the registry owns it then.
    void* pDeviceID = iRet == 0 ? login.sdk().addConnect(lpUserID, connect.get()) : nullptr;
    if (pDeviceID != nullptr) connect.release();
    login.release();

    if (iRet != 0) {
        QLOG_AS(LOG_LEVEL_ERR, pszExport,
                "Create connect fail, retcode : %d, cloud count userID : %p, device username : %s", iRet, lpUserID,
                pszDeviceName);
        SetLastErr(QUORVA_ERR_CONNECT_FAIL);
        // Deleting the object deletes any tunnel client it made.
        return nullptr;
    }
    if (pDeviceID == nullptr) {
        connect.reset();
        FailUnregistered(pszExport, login.sdk(), lpUserID);
        return nullptr;
    }
    QLOG_AS(LOG_LEVEL_INF, pszExport, "create connect success, user id : %p, DeviceID : %p", lpUserID, pDeviceID);
    return pDeviceID;
}

}  // namespace

QUORVA_API void* QUORVA_Connect(void* lpUserID, const char* pszDeviceName, unsigned int dwNetworkMode,
                                unsigned int /*dwReserved*/, unsigned int dwNoNatProbe, QUORVA_DEV_NAT_INFO_S* pdwCount,
                                QUORVA_CONNECT_INFO_S* pstDevInfo) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    QUORVA_CHECK_PTR(pszDeviceName, nullptr);
    QUORVA_CHECK_PTR(pdwCount, nullptr);
    QUORVA_CHECK_PTR(pstDevInfo, nullptr);
    return ExportGuard(__func__, static_cast<void*>(nullptr), [&] {
        return ConnectDevice("QUORVA_Connect", lpUserID, pszDeviceName, dwNetworkMode, dwNoNatProbe, pdwCount,
                             pstDevInfo);
    });
}

QUORVA_API int QUORVA_Disconnect(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    return ExportGuard(__func__, 0, [&] {
        const CSdkRef sdk;
        if (!sdk || !sdk->removeLogin(lpUserID)) {
            QLOG_AS(LOG_LEVEL_ERR, "QUORVA_Disconnect", "Not find the DeviceID : %p", lpUserID);
            SetLastErr(QUORVA_ERR_NOT_FOUND);
            return 0;
        }
        QLOG_AS(LOG_LEVEL_INF, "QUORVA_Disconnect", "Disconnect succeed, device id : %p", lpUserID);
        return 1;
    });
}
