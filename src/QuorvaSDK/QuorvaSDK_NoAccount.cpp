// Mobile information and the binding of devices to the no-account user.
#include "ExportFrame.h"
#include "QuorvaBase.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API int QUORVA_ReportMobileInfo(void* lpUserID, const QUORVA_MOBILE_INFO_S* pstMobileInfo,
                                       QUORVA_CLOUD_LIMIT_INFO_S* pstCloudLimitInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstMobileInfo, 0);
    QUORVA_CHECK_PTR(pstCloudLimitInfo, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    const std::string strClientID = SdkInstance()->getClientID();
    int iRet = login->reportMobileInfo(*pstMobileInfo, *pstCloudLimitInfo, strClientID);
    if (iRet != 0) QUORVA_FAIL(login, iRet, 0, "No account banding fail, retcode : %d, userID : %p", iRet, lpUserID);
    login.release();
    return 1;
}

QUORVA_API int QUORVA_NoAccountBinding(void* lpUserID, const QUORVA_NO_ACCOUNT_INFO_S* pstNoAccountInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstNoAccountInfo, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    const std::string strClientID = SdkInstance()->getClientID();
    int iRet = login->noAccountOperate(CCloudBase::NO_ACCOUNT_BIND, *pstNoAccountInfo, strClientID);
    if (iRet != 0) QUORVA_FAIL(login, iRet, 0, "No account banding fail, retcode : %d, userID : %p", iRet, lpUserID);
    login.release();
    return 1;
}

QUORVA_API int QUORVA_NoAccountCancel(void* lpUserID, const QUORVA_NO_ACCOUNT_INFO_S* pstNoAccountInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstNoAccountInfo, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    const std::string strClientID = SdkInstance()->getClientID();
    int iRet = login->noAccountOperate(CCloudBase::NO_ACCOUNT_CANCEL, *pstNoAccountInfo, strClientID);
    if (iRet != 0)
        QUORVA_FAIL(login, iRet, 0, "No account cancel banding fail, retcode : %d, userID : %p", iRet, lpUserID);
    login.release();
    return 1;
}
