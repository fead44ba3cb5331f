// Channel shares: setting and cancelling the share of single channels, on a login or, in the
// ByDynamic forms, at an address the host gives (no login and no SDK object needed).
#include <functional>

#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "mem_management.h"

// Sends one share or cancel request per call, by one of two paths. The login forms go through
// RunExport, which runs the request on the CQuorvaBase behind lpUserID. The ByDynamic forms build
// a throwaway CQuorvaBase, run the request on its cloud part with the address passed along, and
// feed the result code to EndExport. Both paths describe their failure line with Finish, and no
// state is kept here between calls.
#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

namespace {
// Runs one request on a private, never registered login object. 4 when it cannot be made.
// Not a template: clang would write each lambda's source path into the log's function text.
int WithTemporaryLogin(const char* pszCloudSrvUrl, const std::function<int(CCloudBase&)>& request) {
    CTrackedPtr<CQuorvaBase> temp(QMEM_NEW(CQuorvaBase), LOG_LAYER, __func__);
    if (!temp) {
        QLOG(LOG_LEVEL_ERR, "pQuorvaBase null point, CloudSrvUrl : %s", pszCloudSrvUrl);
        return QUORVA_ERR_NULL_POINTER;
    }
    return request(temp->cloud());
}
}  // namespace

QUORVA_API int QUORVA_SetDevChannelShare(void* lpUserID, const QUORVA_DEV_CHANNEL_SHARE_S* pstDevChannelShareInfo,
                                         QUORVA_CHANNEL_SHARE_RESPONSE_S* pstResponse) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstDevChannelShareInfo, 0);
    QUORVA_CHECK_PTR(pstResponse, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.cloud().setCloudDevChannelShare(*pstDevChannelShareInfo, *pstResponse); },
        Finish(QUORVA_LINE("Get cloud device share info fail, retcode : %d, userID : %p")), lpUserID);
}

QUORVA_API int QUORVA_SetDevChannelShareByDynamic(const char* pszCloudSrvUrl,
                                                  const QUORVA_DEV_CHANNEL_SHARE_S* pstDevChannelShareInfo,
                                                  QUORVA_CHANNEL_SHARE_RESPONSE_S* pstResponse) {
    QUORVA_CHECK_PTR(pszCloudSrvUrl, 0);
    QUORVA_CHECK_PTR(pstDevChannelShareInfo, 0);
    QUORVA_CHECK_PTR(pstResponse, 0);
    // There is no login to look up, so the guard is used directly where the login forms use
    // RunExport.
    return ExportGuard(__func__, 0, [&] {
        const int iRet = WithTemporaryLogin(pszCloudSrvUrl, [&](CCloudBase& cloud) {
            return cloud.setCloudDevChannelShareByDynamic(pszCloudSrvUrl, *pstDevChannelShareInfo, *pstResponse);
        });
        // The name is spelled out because __func__ inside a lambda names its call operator, not
        // the export. If the temporary object could not be made, iRet is 4 here and takes the same
        // failure path as a refused request.
        return EndExport("QUORVA_SetDevChannelShareByDynamic", iRet,
                         Finish(QUORVA_LINE("Get cloud device share info fail, retcode : %d, pszCloudSrvUrl : %s")),
                         pszCloudSrvUrl);
    });
}

QUORVA_API int QUORVA_DeleteDevChannelShare(void* lpUserID,
                                            const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S* pstDevChannelShareInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstDevChannelShareInfo, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.cloud().deleteCloudDevChannelShare(*pstDevChannelShareInfo); },
        Finish(QUORVA_LINE("Get cloud device share info fail, retcode : %d, userID : %p")), lpUserID);
}

QUORVA_API int QUORVA_DeleteDevChannelShareByDynamic(const char* pszCloudSrvUrl,
                                                     const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S* pstDevChannelShareInfo) {
    QUORVA_CHECK_PTR(pszCloudSrvUrl, 0);
    QUORVA_CHECK_PTR(pstDevChannelShareInfo, 0);
    return ExportGuard(__func__, 0, [&] {
        const int iRet = WithTemporaryLogin(pszCloudSrvUrl, [&](CCloudBase& cloud) {
            return cloud.deleteCloudDevChannelShareByDynamic(pszCloudSrvUrl, *pstDevChannelShareInfo);
        });
        return EndExport("QUORVA_DeleteDevChannelShareByDynamic", iRet,
                         Finish(QUORVA_LINE("Get cloud device share info fail, retcode : %d, CloudSrvUrl : %s")),
                         pszCloudSrvUrl);
    });
}
