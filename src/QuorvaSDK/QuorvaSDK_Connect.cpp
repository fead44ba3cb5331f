// Connecting to a device (directly or through a tunnel) and closing the connection.
#include <cstring>
#include <string>

#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "common_func.h"
#include "mem_management.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API void* QUORVA_Connect(void* lpUserID, const char* pszDeviceName, unsigned int dwNetworkMode,
                                unsigned int /*dwReserved*/, unsigned int dwNoNatProbe,
                                QUORVA_DEV_NAT_INFO_S* pdwCount, QUORVA_CONNECT_INFO_S* pstDevInfo) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    QUORVA_CHECK_PTR(pszDeviceName, nullptr);
    QUORVA_CHECK_PTR(pdwCount, nullptr);
    QUORVA_CHECK_PTR(pstDevInfo, nullptr);
    QUORVA_TAKE_LOGIN(login, lpUserID, nullptr);

    // The connection is a login object of its own carrying the account's credentials.
    int iRet = QUORVA_ERR_NULL_POINTER;
    CQuorvaBase* pConnect = QMEM_NEW(CQuorvaBase);
    if (pConnect != nullptr) {
        pConnect->setPresetFlag(login->presetFlag());
        const CloudAccount acc = login->cloud().account();
        std::string strCloudAddr = FieldText(pdwCount->szCloudSrvUrl);
        if (strCloudAddr.empty()) strCloudAddr = acc.strCloudAddr;
        pConnect->setLoginInfo(strCloudAddr, acc.strUserName, acc.strPassword);
        iRet = pConnect->createConnect(login.get(), pszDeviceName, dwNetworkMode, dwNoNatProbe, pdwCount, pstDevInfo);
    }
    login.release();

    if (iRet == 0) {
        SdkInstance()->addLogin(pConnect);
        QLOG(LOG_LEVEL_INF, "create connect success, user id : %p, DeviceID : %p", lpUserID,
             static_cast<void*>(pConnect));
        return pConnect;
    }
    QLOG(LOG_LEVEL_ERR, "Create connect fail, retcode : %d, cloud count userID : %p, device username : %s", iRet,
         lpUserID, pszDeviceName);
    SetLastErr(QUORVA_ERR_CONNECT_FAIL);
    // Deleting the object deletes any tunnel client it made.
    QMEM_DELETE(pConnect);
    return nullptr;
}

QUORVA_API int QUORVA_Disconnect(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    CSdkManager* pSdk = SdkInstance();
    if (pSdk == nullptr || !pSdk->removeLogin(lpUserID)) {
        QLOG(LOG_LEVEL_ERR, "Not find the DeviceID : %p", lpUserID);
        SetLastErr(QUORVA_ERR_NOT_FOUND);
        return 0;
    }
    QLOG(LOG_LEVEL_INF, "Disconnect succeed, device id : %p", lpUserID);
    return 1;
}
