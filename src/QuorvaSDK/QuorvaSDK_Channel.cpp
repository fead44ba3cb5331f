// A device's channel list behind a find handle, the account's device population and a
// device's distribution configuration.
#include "ExportFrame.h"
#include "FindFrame.h"
#include "QueryList.h"
#include "QuorvaBase.h"

// Checks the host's pointers, then hands the work to a shared frame that looks up the login and
// reports failure through the last error. The channel list takes three kinds of call: the find
// fills a CCloudDevChlQryList and registers it on the login, each next call takes one entry out of
// it, and the close erases it. Population and distribution are single requests that receive the
// host's struct by reference.
#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API void* QUORVA_FindDeviceChlList(void* lpUserID, const char* pszDeviceSN) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    QUORVA_CHECK_PTR(pszDeviceSN, nullptr);
    const FindLines lines{QUORVA_LINE("pCloudDevChlQryList null point, userID : %p"),
                          QUORVA_LINE("Get cloud device channel list fail, retcode : %d, cloud count userID : %p")};
    return RunFind<CCloudDevChlQryList>(__func__, lpUserID, lines, [&](CQuorvaBase& base, CCloudDevChlQryList& list) {
        return base.cloud().getCloudDevChlList(pszDeviceSN, list);
    });
}

// Uses up the entry it hands out, so a list can be read through once. An empty list returns 0 with
// QUORVA_ERR_NO_DATA, which ends the host's loop, while an unknown handle gives
// QUORVA_ERR_FIND_HANDLE_NOT_EXIST.
QUORVA_API int QUORVA_FindNextCloudDevChlInfo(void* lpFindHandle, QUORVA_CLOUD_DEV_CHL_INFO_S* pstOrgInfo) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    QUORVA_CHECK_PTR(pstOrgInfo, 0);
    return RunFindNext<CCloudDevChlQryList>(__func__, lpFindHandle, pstOrgInfo, CopyEntry{});
}

QUORVA_API int QUORVA_FindCloseCloudDevChlList(void* lpFindHandle) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    // With the default codes, a handle of another list class returns 0 with
    // QUORVA_ERR_NULL_POINTER.
    return RunFindClose<CCloudDevChlQryList>(__func__, lpFindHandle,
                                             FindCloseLines{QUORVA_LINE("succeed, find handle : %p")});
}

QUORVA_API int QUORVA_GetDevPopulation(void* lpUserID, QUORVA_CLOUD_DEV_POPUL_INFO_S* pstCloudDevPopulInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstCloudDevPopulInfo, 0);
    // The cause is in the request's own line; the host sees one code for every failure.
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.cloud().getCloudDevPopulation(*pstCloudDevPopulInfo); },
        FixedCode(QUORVA_ERR_DEV_POPULATION_FAIL, QUORVA_LINE("Get device population fail, user id : %p")), lpUserID);
}

QUORVA_API int QUORVA_GetDistributeInfo(void* lpUserID, const char* pszSerialNum,
                                        QUORVA_CLOUD_DISTRIBUTE_INFO_S* pstCloudDevPopulInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszSerialNum, 0);
    QUORVA_CHECK_PTR(pstCloudDevPopulInfo, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.getDistributeInfo(pszSerialNum, *pstCloudDevPopulInfo); },
        Finish(QUORVA_LINE("Get distributeinfo fail, retcode : %d, cloud count userID : %p")), lpUserID);
}
