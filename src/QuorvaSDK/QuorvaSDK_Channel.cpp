// A device's channel list behind a find handle, the account's device population and a
// device's distribution configuration.
#include "ExportFrame.h"
#include "FindFrame.h"
#include "QueryList.h"
#include "QuorvaBase.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API void* QUORVA_FindDeviceChlList(void* lpUserID, const char* pszDeviceSN) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    QUORVA_CHECK_PTR(pszDeviceSN, nullptr);
    QUORVA_TAKE_LOGIN(login, lpUserID, nullptr);
    const FindLines lines{"pCloudDevChlQryList null point, userID : %p",
                          "Get cloud device channel list fail, retcode : %d, cloud count userID : %p"};
    const std::string strDevSN = pszDeviceSN;
    return RunFind<CCloudDevChlQryList>(__func__, lpUserID, login, lines,
                                        [&strDevSN](CQuorvaBase& base, CCloudDevChlQryList& list) {
                                            return base.getCloudDevChlList(strDevSN, list);
                                        });
}

QUORVA_API int QUORVA_FindNextCloudDevChlInfo(void* lpFindHandle, QUORVA_CLOUD_DEV_CHL_INFO_S* pstOrgInfo) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    QUORVA_CHECK_PTR(pstOrgInfo, 0);
    return RunFindNext<CCloudDevChlQryList>(__func__, lpFindHandle, pstOrgInfo, CopyEntry{});
}

QUORVA_API int QUORVA_FindCloseCloudDevChlList(void* lpFindHandle) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    return RunFindClose<CCloudDevChlQryList>(__func__, lpFindHandle, FindCloseLines{"succeed, find handle : %p"});
}

QUORVA_API int QUORVA_GetDevPopulation(void* lpUserID, QUORVA_CLOUD_DEV_POPUL_INFO_S* pstCloudDevPopulInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstCloudDevPopulInfo, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    int iRet = login->getCloudDevPopulation(*pstCloudDevPopulInfo);
    // The cause is in the request's own line; the host sees one code for every failure.
    if (iRet != 0)
        QUORVA_FAIL(login, QUORVA_ERR_DEV_POPULATION_FAIL, 0, "Get device population fail, user id : %p", lpUserID);
    login.release();
    return 1;
}

QUORVA_API int QUORVA_GetDistributeInfo(void* lpUserID, const char* pszSerialNum,
                                        QUORVA_CLOUD_DISTRIBUTE_INFO_S* pstCloudDevPopulInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszSerialNum, 0);
    QUORVA_CHECK_PTR(pstCloudDevPopulInfo, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    int iRet = login->getDistributeInfo(pszSerialNum, *pstCloudDevPopulInfo);
    if (iRet != 0)
        QUORVA_FAIL(login, iRet, 0, "Get distributeinfo fail, retcode : %d, cloud count userID : %p", iRet, lpUserID);
    login.release();
    return 1;
}
