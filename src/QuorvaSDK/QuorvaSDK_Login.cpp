// Login, logout and the cloud-time callback.
#include <cstring>

#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "mem_management.h"
#include "quorva_config.h"
#include "text.h"

// Login objects are created, looked up and removed here, and their address is the lpUserID that
// the other exports take. LoginAccount first asks the CSdkManager for a login with the same texts,
// and only then builds one, signs it in to the cloud if needed and registers it. QUORVA_Logout
// removes it from the same manager. The callback setter holds a CLoginRef while it uses the login,
// and releases it before reporting.
#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

namespace {

// QUORVA_Login after its argument check; may throw (the caller's guard catches).
void* LoginAccount(const char* pszExport, const QUORVA_ACCOUNT_INFO_S& stAccount) {
    const CSdkRef sdk = RequireSdk(pszExport, __LINE__);
    if (!sdk) return nullptr;

    const std::string strUrl = FieldText(stAccount.szUrl);
    std::string strUser = FieldText(stAccount.szUserName);
    std::string strPassword = FieldText(stAccount.szPassword);
    if (stAccount.dwIsPresetAccount == 1 && strUser.empty() && strPassword.empty()) {
        strUser = QUORVA_PRESET_USER;
        strPassword = QUORVA_PRESET_PASSWORD_DIGEST;
    }

    if (void* pExist = sdk->findLogin(strUrl, strUser, strPassword)) {
        QLOG_AS(LOG_LEVEL_WAR, pszExport, "The device is exist, userID : %p", pExist);
        return pExist;
    }

    CQuorvaBase* pLogin = MEM_NewObject<CQuorvaBase>(LOG_LAYER, __LINE__, pszExport);
    if (pLogin == nullptr) {
        QLOG_AS(LOG_LEVEL_ERR, pszExport, "pQuorvaBase null point, Url : %s", strUrl.c_str());
        SetLastErr(QUORVA_ERR_NULL_POINTER);
        return nullptr;
    }
    // Destroyed unless it gets registered.
    CTrackedPtr<CQuorvaBase> owner(pLogin, LOG_LAYER, pszExport);
    pLogin->setPresetFlag(stAccount.dwIsPresetAccount);
    pLogin->setLoginInfo(strUrl, strUser, strPassword);

    if (stAccount.dwIsPresetAccount == 0 && stAccount.dwSkipCloudLogin != 1) {
        int iRet = pLogin->loginCloud(strUrl, strUser, strPassword, stAccount.dwPasswdIsDigest);
        if (iRet != 0) {
            QLOG_AS(LOG_LEVEL_ERR, pszExport, "Login cloud count fail, retcode : %d", iRet);
            SetLastErr(static_cast<uint32_t>(iRet));
            return nullptr;
        }
    }

    // An identical login may have been registered while this one talked to the cloud.
    bool bTwin = false;
    void* pUserID = sdk->addLogin(pLogin, strUrl, strUser, strPassword, bTwin);
    if (pUserID == nullptr) {
        // QUORVA_Cleanup ran meanwhile.
        FailNoSdk(pszExport, __LINE__);
        return nullptr;
    }
    if (bTwin) {
        QLOG_AS(LOG_LEVEL_WAR, pszExport, "The device is exist, userID : %p", pUserID);
        return pUserID;
    }
    owner.release();
    QLOG_AS(LOG_LEVEL_INF, pszExport,
            "Login cloud succeed, Url : %s, User name : %s, userID : %p, IsPresetAccountFlag : %d ", strUrl.c_str(),
            strUser.c_str(), pUserID, stAccount.dwIsPresetAccount);
    return pUserID;
}

}  // namespace

QUORVA_API void* QUORVA_Login(const QUORVA_ACCOUNT_INFO_S* pstAccountInfo) {
    QUORVA_CHECK_PTR(pstAccountInfo, nullptr);
    return ExportGuard(__func__, static_cast<void*>(nullptr),
                       [&]() -> void* { return LoginAccount("QUORVA_Login", *pstAccountInfo); });
}

QUORVA_API int QUORVA_Logout(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    return ExportGuard(__func__, 0, [&] {
        const CSdkRef sdk;
        if (!sdk || !sdk->removeLogin(lpUserID)) {
            QLOG_AS(LOG_LEVEL_ERR, "QUORVA_Logout", "Not find the cloudID : %p", lpUserID);
            SetLastErr(QUORVA_ERR_NOT_FOUND);
            return 0;
        }
        QLOG_AS(LOG_LEVEL_INF, "QUORVA_Logout", "Login out succeed, userID : %p", lpUserID);
        return 1;
    });
}

QUORVA_API int QUORVA_SetCloudTimeCallBack(void* lpUserID, QUORVA_CLOUD_TIME_CALLBACK cbCloudTimeCallBack,
                                           const char* pszUserName, unsigned int dwValue1, unsigned int dwValue2,
                                           unsigned int dwValue3) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(cbCloudTimeCallBack, 0);
    QUORVA_CHECK_PTR(pszUserName, 0);
    return ExportGuard(__func__, 0, [&] {
        CLoginRef login(lpUserID, "QUORVA_SetCloudTimeCallBack", __LINE__);
        if (!login) return 0;
        int iRet = login.sdk().setCloudTimeCallBack(login.get(), reinterpret_cast<void*>(cbCloudTimeCallBack),
                                                    pszUserName, dwValue1, dwValue2, dwValue3);
        login.release();
        // No last error: the refusal is the service's, not the host's.
        if (iRet != 0) {
            QLOG_AS(LOG_LEVEL_ERR, "QUORVA_SetCloudTimeCallBack", "Set cloud time callback fail, userID : %p ",
                    lpUserID);
            return 0;
        }
        return 1;
    });
}
