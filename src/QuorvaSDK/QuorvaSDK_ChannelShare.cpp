// Channel shares: setting and cancelling the share of single channels, on a login or, in the
// ByDynamic forms, at an address the host gives (no login and no SDK object needed).
#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "mem_management.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

namespace {
// Runs one request on a private, never registered login object. 4 when it cannot be made.
template <class Request>
int WithTemporaryLogin(const char* pszCloudSrvUrl, Request&& request) {
    CQuorvaBase* pTemp = QMEM_NEW(CQuorvaBase);
    if (pTemp == nullptr) {
        QLOG(LOG_LEVEL_ERR, "pQuorvaBase null point, CloudSrvUrl : %s", pszCloudSrvUrl);
        return QUORVA_ERR_NULL_POINTER;
    }
    int iRet = request(pTemp->cloud());
    pTemp->ReleaseRef();
    return iRet;
}
}  // namespace

QUORVA_API int QUORVA_SetDevChannelShare(void* lpUserID, const QUORVA_DEV_CHANNEL_SHARE_S* pstDevChannelShareInfo,
                                         QUORVA_CHANNEL_SHARE_RESPONSE_S* pstResponse) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstDevChannelShareInfo, 0);
    QUORVA_CHECK_PTR(pstResponse, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    int iRet = login->setCloudDevChannelShare(pstDevChannelShareInfo, pstResponse);
    if (iRet != 0)
        QUORVA_FAIL(login, iRet, 0, "Get cloud device share info fail, retcode : %d, userID : %p", iRet, lpUserID);
    login.release();
    return 1;
}

QUORVA_API int QUORVA_SetDevChannelShareByDynamic(const char* pszCloudSrvUrl,
                                                  const QUORVA_DEV_CHANNEL_SHARE_S* pstDevChannelShareInfo,
                                                  QUORVA_CHANNEL_SHARE_RESPONSE_S* pstResponse) {
    QUORVA_CHECK_PTR(pszCloudSrvUrl, 0);
    QUORVA_CHECK_PTR(pstDevChannelShareInfo, 0);
    QUORVA_CHECK_PTR(pstResponse, 0);
    int iRet = WithTemporaryLogin(pszCloudSrvUrl, [&](CCloudBase& cloud) {
        return cloud.setCloudDevChannelShareByDynamic(pszCloudSrvUrl, *pstDevChannelShareInfo, *pstResponse);
    });
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device share info fail, retcode : %d, pszCloudSrvUrl : %s", iRet,
             pszCloudSrvUrl);
        SetLastErr(static_cast<uint32_t>(iRet));
        return 0;
    }
    return 1;
}

QUORVA_API int QUORVA_DeleteDevChannelShare(void* lpUserID,
                                            const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S* pstDevChannelShareInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstDevChannelShareInfo, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    int iRet = login->deleteCloudDevChannelShare(pstDevChannelShareInfo);
    if (iRet != 0)
        QUORVA_FAIL(login, iRet, 0, "Get cloud device share info fail, retcode : %d, userID : %p", iRet, lpUserID);
    login.release();
    return 1;
}

QUORVA_API int QUORVA_DeleteDevChannelShareByDynamic(const char* pszCloudSrvUrl,
                                                     const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S* pstDevChannelShareInfo) {
    QUORVA_CHECK_PTR(pszCloudSrvUrl, 0);
    QUORVA_CHECK_PTR(pstDevChannelShareInfo, 0);
    int iRet = WithTemporaryLogin(pszCloudSrvUrl, [&](CCloudBase& cloud) {
        return cloud.deleteCloudDevChannelShareByDynamic(pszCloudSrvUrl, *pstDevChannelShareInfo);
    });
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device share info fail, retcode : %d, CloudSrvUrl : %s", iRet, pszCloudSrvUrl);
        SetLastErr(static_cast<uint32_t>(iRet));
        return 0;
    }
    return 1;
}
