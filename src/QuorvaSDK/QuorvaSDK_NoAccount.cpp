// Mobile information and the binding of devices to the no-account user.
#include "ExportFrame.h"
#include "QuorvaBase.h"

// Host structures for mobile information and no-account binding are passed to the login object,
// along with the client ID kept by the SDK object. Binding and cancelling are one operation,
// noAccountOperate, told apart by its first argument. A non-zero result goes to Finish, whose
// failure line prints it ahead of the user handle.
#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API int QUORVA_ReportMobileInfo(void* lpUserID, const QUORVA_MOBILE_INFO_S* pstMobileInfo,
                                       QUORVA_CLOUD_LIMIT_INFO_S* pstCloudLimitInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstMobileInfo, 0);
    QUORVA_CHECK_PTR(pstCloudLimitInfo, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.reportMobileInfo(*pstMobileInfo, *pstCloudLimitInfo, SdkClientID()); },
        Finish(QUORVA_LINE("No account banding fail, retcode : %d, userID : %p")), lpUserID);
}

QUORVA_API int QUORVA_NoAccountBinding(void* lpUserID, const QUORVA_NO_ACCOUNT_INFO_S* pstNoAccountInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstNoAccountInfo, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) {
            return base.noAccountOperate(CCloudBase::NO_ACCOUNT_BIND, *pstNoAccountInfo, SdkClientID());
        },
        Finish(QUORVA_LINE("No account banding fail, retcode : %d, userID : %p")), lpUserID);
}

QUORVA_API int QUORVA_NoAccountCancel(void* lpUserID, const QUORVA_NO_ACCOUNT_INFO_S* pstNoAccountInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstNoAccountInfo, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) {
            return base.noAccountOperate(CCloudBase::NO_ACCOUNT_CANCEL, *pstNoAccountInfo, SdkClientID());
        },
        Finish(QUORVA_LINE("No account cancel banding fail, retcode : %d, userID : %p")), lpUserID);
}
