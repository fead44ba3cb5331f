// Login, logout and the cloud-time callback.
#include <cstring>

#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "common_func.h"
#include "mem_management.h"
#include "quorva_config.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API void* QUORVA_Login(const QUORVA_ACCOUNT_INFO_S* pstAccountInfo) {
    QUORVA_CHECK_PTR(pstAccountInfo, nullptr);
    CSdkManager* pSdk = RequireSdk(__func__, __LINE__);
    if (pSdk == nullptr) return nullptr;

    const std::string strUrl = FieldText(pstAccountInfo->szUrl);
    std::string strUser = FieldText(pstAccountInfo->szUserName);
    std::string strPassword = FieldText(pstAccountInfo->szPassword);
    if (pstAccountInfo->dwIsPresetAccount == 1 && strUser.empty() && strPassword.empty()) {
        strUser = QUORVA_PRESET_USER;
        strPassword = QUORVA_PRESET_PASSWORD_DIGEST;
    }

    if (CQuorvaBase* pExist = pSdk->findLogin(strUrl, strUser, strPassword)) {
        QLOG(LOG_LEVEL_WAR, "The device is exist, userID : %p", static_cast<void*>(pExist));
        return pExist;
    }

    CQuorvaBase* pLogin = QMEM_NEW(CQuorvaBase);
    if (pLogin == nullptr) {
        QLOG(LOG_LEVEL_ERR, "pQuorvaBase null point, Url : %s", strUrl.c_str());
        SetLastErr(QUORVA_ERR_NULL_POINTER);
        return nullptr;
    }
    pLogin->setPresetFlag(pstAccountInfo->dwIsPresetAccount);
    pLogin->setLoginInfo(strUrl, strUser, strPassword);

    if (pstAccountInfo->dwIsPresetAccount == 0 && pstAccountInfo->dwSkipCloudLogin != 1) {
        int iRet = pLogin->loginCloud(strUrl, strUser, strPassword, pstAccountInfo->dwPasswdIsDigest);
        if (iRet != 0) {
            QLOG(LOG_LEVEL_ERR, "Login cloud count fail, retcode : %d", iRet);
            QMEM_DELETE(pLogin);
            SetLastErr(static_cast<uint32_t>(iRet));
            return nullptr;
        }
    }

    pSdk->addLogin(pLogin);
    QLOG(LOG_LEVEL_INF, "Login cloud succeed, Url : %s, User name : %s, userID : %p, IsPresetAccountFlag : %d ",
         strUrl.c_str(), strUser.c_str(), static_cast<void*>(pLogin), pstAccountInfo->dwIsPresetAccount);
    return pLogin;
}

QUORVA_API int QUORVA_Logout(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    CSdkManager* pSdk = SdkInstance();
    if (pSdk == nullptr || !pSdk->removeLogin(lpUserID)) {
        QLOG(LOG_LEVEL_ERR, "Not find the cloudID : %p", lpUserID);
        SetLastErr(QUORVA_ERR_NOT_FOUND);
        return 0;
    }
    QLOG(LOG_LEVEL_INF, "Login out succeed, userID : %p", lpUserID);
    return 1;
}

QUORVA_API int QUORVA_SetCloudTimeCallBack(void* lpUserID, QUORVA_CLOUD_TIME_CALLBACK cbCloudTimeCallBack,
                                           const char* pszUserName, unsigned int dwValue1, unsigned int dwValue2,
                                           unsigned int dwValue3) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(cbCloudTimeCallBack, 0);
    QUORVA_CHECK_PTR(pszUserName, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    int iRet = SdkInstance()->setCloudTimeCallBack(login.get(), reinterpret_cast<void*>(cbCloudTimeCallBack),
                                                   pszUserName, dwValue1, dwValue2, dwValue3);
    login.release();
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Set cloud time callback fail, userID : %p ", lpUserID);
        return 0;
    }
    return 1;
}
