// Device shares: the share list, one device's share, and starting and stopping shares.
#include <cstring>
#include <string>

#include "ExportFrame.h"
#include "FindFrame.h"
#include "QueryList.h"
#include "QuorvaBase.h"
#include "text.h"

// Device shares are read through a find handle or by device name, and started or stopped by
// request. The find exports follow the order find, next, close on one CCloudDevShareQryList, with
// CopyShareEntry moving each entry into the host's record. Records and configurations carry nested
// arrays described by a count, so the exports check these pointers before they start any work. The
// share list, the lookup by name and the single stop go through the login object itself, while
// starting and batch stopping go to its cloud object.
#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

namespace {
// An entry into the caller's record: up to dwShareUserNum names, the count written back.
void CopyShareEntry(const CDevShareEntry& entry, QUORVA_DEV_SHARE_INFO_S& record) {
    record.dwShareFlag = entry.dwShareFlag;
    record.llDevTime = entry.llDevTime;
    CopyText(record.szDevUserName, entry.strDevUserName);
    CopyText(record.szSO, entry.strSO);
    // The loop stops at the smaller of the caller's room and the number of names. With room for 2
    // and 5 names in the entry, it copies 2 and ends with dwWritten at 2. A null array skips the
    // loop and gives 0.
    uint32_t dwWritten = 0;
    if (record.pstShareUser != nullptr) {
        for (; dwWritten < record.dwShareUserNum && dwWritten < entry.vecShareUsers.size(); ++dwWritten)
            CopyText(record.pstShareUser[dwWritten].szShareUser, entry.vecShareUsers[dwWritten]);
    }
    // This field is room on the way in and a count on the way out, so the caller must set it again
    // before each call. A record with room for 10 that received 3 names now says 3, and if reused
    // as it is, it would take at most 3 next time.
    record.dwShareUserNum = dwWritten;
}
}  // namespace

QUORVA_API void* QUORVA_FindDevShareList(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    return RunFind<CCloudDevShareQryList>(
        __func__, lpUserID,
        FindLines{QUORVA_LINE("pCloudDevShareQryList null point, userID : %p"),
                  QUORVA_LINE("Get cloud device share list fail, retcode : %d, userID : %p"),
                  QUORVA_FOUND_LINE("Find cloud device share list succeed, find handle : %p", found.pHandle)},
        [](CQuorvaBase& base, CCloudDevShareQryList& list) { return base.getCloudDevShareInfoList(list); });
}

QUORVA_API int QUORVA_FindNextDevShareInfo(void* lpFindHandle, QUORVA_DEV_SHARE_INFO_S* pstDevShare) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    QUORVA_CHECK_PTR(pstDevShare, 0);
    QUORVA_SHARE_USER_S* pstShareUser = pstDevShare->pstShareUser;
    // A null array is accepted as long as the count is 0; the caller then gets the other fields
    // without names.
    if (pstDevShare->dwShareUserNum != 0) QUORVA_CHECK_PTR(pstShareUser, 0);
    return RunFindNext<CCloudDevShareQryList>(__func__, lpFindHandle, pstDevShare, CopyShareEntry);
}

QUORVA_API int QUORVA_FindCloseDevShareList(void* lpFindHandle) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    return RunFindClose<CCloudDevShareQryList>(
        __func__, lpFindHandle,
        FindCloseLines{QUORVA_LINE("Close find cloud device share list succeed, find handle : %p")});
}

QUORVA_API int QUORVA_GetDevShareInfoByName(void* lpUserID, const char* pszDevUserName,
                                            QUORVA_DEV_SHARE_INFO_S* pstDevShare) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszDevUserName, 0);
    QUORVA_CHECK_PTR(pstDevShare, 0);
    QUORVA_SHARE_USER_S* pstShareUser = pstDevShare->pstShareUser;
    // Same rule as for the next entry of the list: an array is required only when the count claims
    // room in it.
    if (pstDevShare->dwShareUserNum != 0) QUORVA_CHECK_PTR(pstShareUser, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.getCloudDevShareInfoByName(pszDevUserName, pstDevShare); },
        Finish(QUORVA_LINE("Get cloud device share info fail, retcode : %d, userID : %p, DevUserName : %s"),
               QUORVA_LINE("Get cloud device share info success, userID : %p, DevUserName : %s")),
        lpUserID, pszDevUserName);
}

QUORVA_API int QUORVA_StartDeviceShare(void* lpUserID, QUORVA_DEV_SHARE_CFG_S* pstDevShareCfg) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstDevShareCfg, 0);
    const unsigned int dwSize = pstDevShareCfg->dwSize;
    // An empty target list is refused here, and the array check follows, so the cloud call is
    // reached only with a non-zero count and a non-null array.
    QUORVA_CHECK_NUM(dwSize, dwSize != 0, 0);
    QUORVA_SHARE_TARGET_S* pstShareTarget = pstDevShareCfg->pstShareTarget;
    QUORVA_CHECK_PTR(pstShareTarget, 0);
    // The host's texts as the lines show them: a copy, the fields need not be terminated.
    return ExportGuard(__func__, 0, [&] {
        // Building these strings can throw, and it happens before RunExport is entered, hence the
        // guard around the whole block. They must also outlive the RunExport call, because the log
        // arguments point into them.
        const std::string strDevUserName = FieldText(pstDevShareCfg->szDevUserName);
        const std::string strDevUserAuth = FieldText(pstDevShareCfg->szDevUserAuth);
        // The name is spelled out because __func__ inside a lambda names the lambda's own call
        // operator, not the export.
        return RunExport(
            "QUORVA_StartDeviceShare", lpUserID,
            [&](CQuorvaBase& base) { return base.cloud().startCloudDeviceShare(*pstDevShareCfg); },
            Finish(
                QUORVA_LINE("Start cloud device share fail, retcode : %d, cloud count userID : %p, DevUserName : %s, "
                            "DevUserAuth : %s"),
                QUORVA_LINE("Start cloud device share success, userID : %p, DevUserName : %s, DevUserAuth : %s")),
            lpUserID, strDevUserName.c_str(), strDevUserAuth.c_str());
    });
}

// The same three arguments serve both lines. Only the failure line has a %d in front, which takes
// the result code, so a change to the argument list has to be made in both texts.
QUORVA_API int QUORVA_StopDeviceShare(void* lpUserID, const char* pszDevUserName, unsigned int dwOf,
                                      const char* pszTarget) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszDevUserName, 0);
    QUORVA_CHECK_PTR(pszTarget, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.stopCloudDeviceShare(pszDevUserName, dwOf, pszTarget); },
        Finish(QUORVA_LINE("Stop cloud device share fail, retcode : %d, userID : %p, DevUserName : %s, Target : %s"),
               QUORVA_LINE("Stop cloud device share success, userID : %p, DevUserName : %s, Target : %s")),
        lpUserID, pszDevUserName, pszTarget);
}

QUORVA_API int QUORVA_StopBatchCloudDevShare(void* lpUserID, QUORVA_BATCH_DEV_SHARE_LIST_S* pstBatchDevShareList) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstBatchDevShareList, 0);
    // The counts say how far the arrays reach: a null array behind a count is refused
    // before anything is sent.
    QUORVA_BATCH_DEV_SHARE_ITEM_S* pstDevShareItem = pstBatchDevShareList->pstDevShareItem;
    // With a count of 0 the item array may be null, and the loop below then never reads it.
    if (pstBatchDevShareList->dwDevNum != 0) QUORVA_CHECK_PTR(pstDevShareItem, 0);
    for (unsigned int i = 0; i < pstBatchDevShareList->dwDevNum; ++i) {
        QUORVA_SHARE_TARGET_S* pstShareTarget = pstDevShareItem[i].pstShareTarget;
        // One bad item refuses the whole batch. Of 3 devices, one with 0 targets and a null array
        // passes, but one with 2 targets and a null array ends the call, even if the items before
        // it were fine.
        if (pstDevShareItem[i].dwTargetNum != 0) QUORVA_CHECK_PTR(pstShareTarget, 0);
    }
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.cloud().stopBatchCloudDevShare(*pstBatchDevShareList); },
        Finish(QUORVA_LINE("Batch stop cloud device share fail, retcode : %d,userID : %p")), lpUserID);
}
