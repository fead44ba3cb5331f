// Device lists, device lookup and device editing.
#include "ExportFrame.h"
#include "FindFrame.h"
#include "QueryList.h"
#include "QuorvaBase.h"

// Covers the account's devices in two ways: lists read through a find handle, and single requests
// to look up, add, rename or delete. Both find exports fill the same class, CCloudDevQryList, and
// register it on the login; the next calls then take entries out one by one until the close erases
// the list. The single requests go through RunExport, with Finish holding the failure line and,
// for most of them, a success line. Log arguments follow the request in the call and must match
// the placeholders in those lines.
#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

namespace {
// Shared by both close exports. The default codes apply: a handle of another list class fails with
// QUORVA_ERR_NULL_POINTER, and the registry of lists made without a login is not searched.
const FindCloseLines kDevListClose{QUORVA_LINE("Close find cloud device list succeed, find handle : %p")};
}  // namespace

QUORVA_API void* QUORVA_FindCloudDevList(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    // The first two lines get their values from FindSteps, in the order the placeholders show. The
    // third reads them from the FoundList, whose count is taken before the list is registered,
    // since another thread could take entries afterwards.
    const FindLines lines{
        QUORVA_LINE("pCloudDevQryList null point, userID : %p"),
        QUORVA_LINE("Get cloud device list fail, retcode : %d, cloud count userID : %p"),
        QUORVA_FOUND_LINE("NFind cloud device list succeed, userID : %p, find handle : %p, Count : %d", found.lpUserID,
                          found.pHandle, found.iCount)};
    // A nonzero result from the fill destroys the list and becomes the last error unchanged, so
    // the host sees the request's own code.
    return RunFind<CCloudDevQryList>(__func__, lpUserID, lines, [](CQuorvaBase& base, CCloudDevQryList& list) {
        return base.getCloudDevList(list);
    });
}

QUORVA_API void* QUORVA_FindCloudDevList_V30(void* lpUserID, const QUORVA_PAGE_FIND_COND_S* pstPageFindCond) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    QUORVA_CHECK_PTR(pstPageFindCond, nullptr);
    // The items are read from the host's array: never more than it can hold.
    const int dwQueryNum = pstPageFindCond->dwQueryNum;
    // Refused before the login is looked up, so nothing is sent. A count equal to
    // QUORVA_MAX_PAGE_QUERY_ITEM still passes; one more returns null.
    QUORVA_CHECK_NUM(dwQueryNum, dwQueryNum <= static_cast<int>(QUORVA_MAX_PAGE_QUERY_ITEM), nullptr);
    const FindLines lines{QUORVA_LINE("pCloudDevQryListV3 null point, userID : %p"),
                          QUORVA_LINE("Get cloud device list fail, retcode : %d, cloud count userID : %p"),
                          QUORVA_FOUND_LINE("Find cloud device list succeed, find handle : %p", found.pHandle)};
    // The condition is captured by reference, which is enough because the fill runs before RunFind
    // returns.
    return RunFind<CCloudDevQryList>(__func__, lpUserID, lines, [&](CQuorvaBase& base, CCloudDevQryList& list) {
        return base.cloud().getCloudDevListV3(*pstPageFindCond, list);
    });
}

// Matches the handle by list class alone, so it also reads lists made by
// QUORVA_FindCloudDevList_V30. Entries are already in the host's record type, hence the plain
// copy. Each success removes the oldest entry, and an empty list returns 0 with
// QUORVA_ERR_NO_DATA.
QUORVA_API int QUORVA_FindNextDevInfo(void* lpFindHandle, QUORVA_CLOUD_DEV_INFO_S* pstDevInfo) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    QUORVA_CHECK_PTR(pstDevInfo, 0);
    return RunFindNext<CCloudDevQryList>(__func__, lpFindHandle, pstDevInfo, CopyEntry{});
}

// Same steps and list class as QUORVA_FindNextDevInfo; mixing the two on one handle continues the
// same sequence.
QUORVA_API int QUORVA_FindNextDevInfo_V30(void* lpFindHandle, QUORVA_CLOUD_DEV_INFO_S* pstDevInfo) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    QUORVA_CHECK_PTR(pstDevInfo, 0);
    return RunFindNext<CCloudDevQryList>(__func__, lpFindHandle, pstDevInfo, CopyEntry{});
}

// Closing a handle that is no longer registered still returns 1, so a second close does no harm to
// the host's flow.
QUORVA_API int QUORVA_FindCloseDevList(void* lpFindHandle) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    return RunFindClose<CCloudDevQryList>(__func__, lpFindHandle, kDevListClose);
}

QUORVA_API int QUORVA_FindCloseDevList_V30(void* lpFindHandle) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    return RunFindClose<CCloudDevQryList>(__func__, lpFindHandle, kDevListClose);
}

QUORVA_API int QUORVA_GetDevInfoByRegCode(void* lpUserID, const char* pszRegisterCode,
                                          QUORVA_CLOUD_DEV_INFO_S* pstDevInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszRegisterCode, 0);
    QUORVA_CHECK_PTR(pstDevInfo, 0);
    // The failure line starts with the result code and the success line does not; the values after
    // it are the same for both, so a new placeholder must be added to both lines.
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.getCloudDevInfoByRegCode(pszRegisterCode, pstDevInfo); },
        Finish(
            QUORVA_LINE("Get cloud device info by register code fail, retcode : %d, userID : %p, register code : %s"),
            QUORVA_LINE("Get cloud device info by register code success, userID : %p, register code : %s")),
        lpUserID, pszRegisterCode);
}

QUORVA_API int QUORVA_GetDevInfoByName(void* lpUserID, const char* pszDevName, QUORVA_CLOUD_DEV_INFO_S* pstDevInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszDevName, 0);
    QUORVA_CHECK_PTR(pstDevInfo, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.cloud().getCloudDevInfoByName(pszDevName, *pstDevInfo); },
        Finish(
            QUORVA_LINE("Get cloud device info by device name fail, retcode : %d, userID : %p, device user name : %s"),
            QUORVA_LINE("Get cloud device info by device name success, userID : %p, device user name : %s")),
        lpUserID, pszDevName);
}

QUORVA_API int QUORVA_AddDevice(void* lpUserID, const char* pszDevRegisterCode, const char* pszDevName,
                                QUORVA_CLOUD_DEV_BASE_S* pstDevBase) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszDevRegisterCode, 0);
    QUORVA_CHECK_PTR(pszDevName, 0);
    QUORVA_CHECK_PTR(pstDevBase, 0);
    // The log values run name, then register code, the reverse of the request's parameters. Both
    // are strings, so the compiler would not notice a swap.
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.addCloudDevice(pszDevRegisterCode, pszDevName, pstDevBase); },
        Finish(QUORVA_LINE("Add cloud device fail, retcode : %d, userID : %p, Device Name: %s, RegisterCode: %s"),
               QUORVA_LINE("Add cloud device success, userID : %p, Device Name: %s, RegisterCode: %s")),
        lpUserID, pszDevName, pszDevRegisterCode);
}

QUORVA_API int QUORVA_ModifyDevName(void* lpUserID, const char* pszDevUserName, const char* pszDevName) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszDevUserName, 0);
    QUORVA_CHECK_PTR(pszDevName, 0);
    // The device user name comes first and the new name second, in the request as in the log; both
    // are plain strings, so only the order tells them apart.
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.modifyCloudDevName(pszDevUserName, pszDevName); },
        Finish(
            QUORVA_LINE("Modify Device Name fail, retcode : %d, userID : %p, device user name : %s, device name : %s"),
            QUORVA_LINE("Modify Device Name success, userID : %p, device user name : %s, device name : %s")),
        lpUserID, pszDevUserName, pszDevName);
}

QUORVA_API int QUORVA_ModifyShareDevName(void* lpUserID, const char* pszDevUserName, const char* pszDevName) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszDevUserName, 0);
    QUORVA_CHECK_PTR(pszDevName, 0);
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.modifyCloudShareDevName(pszDevUserName, pszDevName); },
        Finish(QUORVA_LINE(
                   "Modify cloud share device Name fail, retcode : %d, userID : %p DevUserName : %s, DevName : %s"),
               QUORVA_LINE("Modify cloud share device Name success, userID : %p DevUserName : %s, DevName : %s")),
        lpUserID, pszDevUserName, pszDevName);
}

QUORVA_API int QUORVA_DeleteDevice(void* lpUserID, const char* pszDevUserName) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszDevUserName, 0);
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.deleteCloudDevice(pszDevUserName); },
        Finish(QUORVA_LINE("Delete cloud device fail, retcode : %d, cloud count userID : %p DevUserName : %s"),
               QUORVA_LINE("Delete cloud device success, userID : %p DevUserName : %s")),
        lpUserID, pszDevUserName);
}

QUORVA_API int QUORVA_DeleteBatchCloudDevice(void* lpUserID, QUORVA_BATCH_DEV_LIST_S* pstBatchDevList) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstBatchDevList, 0);
    // The items are read and written: a count without an array is refused before anything is sent.
    if (pstBatchDevList->dwDevNum > 0) {
        // With dwDevNum 3 and a null array the call ends here with 0; with dwDevNum 0 the array is
        // not looked at and the request goes ahead.
        QUORVA_BATCH_DEV_ITEM_S* pstDevItem = pstBatchDevList->pstDevItem;
        QUORVA_CHECK_PTR(pstDevItem, 0);
    }
    // The request gets the host's own struct, not a copy, so what it writes to the items is
    // visible to the host.
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.cloud().deleteBatchCloudDevice(*pstBatchDevList); },
        Finish(QUORVA_LINE("Delete batch cloud device fail, retcode : %d, userID : %p")), lpUserID);
}
