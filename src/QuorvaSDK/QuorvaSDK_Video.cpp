// Cloud recording index: time-block lists behind find handles and the M3U8 playlist.
#include "ExportFrame.h"
#include "FindFrame.h"
#include "QuorvaBase.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

// Builds a result list on the login and returns it as an opaque find handle, so failure is nullptr
// here and 0 in the int exports. The handle is read with QUORVA_FindNextVideoTime and given back
// with QUORVA_FindCloseVideoTimeList.
QUORVA_API void* QUORVA_FindVideoTimeList(void* lpUserID, const QUORVA_FIND_VIDEO_TIME_COND_S* pstFindVideoTimeCond,
                                          const char* pszSerialNum) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    QUORVA_CHECK_PTR(pstFindVideoTimeCond, nullptr);
    QUORVA_CHECK_PTR(pszSerialNum, nullptr);
    return RunFind<CCloudVideoTimeBlockQryList>(
        __func__, lpUserID,
        FindLines{QUORVA_LINE("pCloudVideoTimeBlockList null point, userID : %p"),
                  QUORVA_LINE("Get cloud video time list fail, retcode : %d, cloud count userID : %p"),
                  QUORVA_FOUND_LINE("Find cloud video time list succeed, userID : %p, find handle : %p, Count : %d",
                                    found.lpUserID, found.pHandle, found.iCount)},
        [&](CQuorvaBase& base, CCloudVideoTimeBlockQryList& list) {
            // The condition is passed by reference, which needs the null check made above.
            return base.cloud().getCloudVideoTimeList(*pstFindVideoTimeCond, pszSerialNum, list);
        });
}

// The template argument names the list family the handle must belong to. It has to stay the same
// in the find, next and close exports, or a handle made by one would not match in the others.
QUORVA_API int QUORVA_FindNextVideoTime(void* lpFindHandle, QUORVA_VIDEO_TIME_BLOCK_S* pstVideoTimeBlock) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    QUORVA_CHECK_PTR(pstVideoTimeBlock, 0);
    return RunFindNext<CCloudVideoTimeBlockQryList>(__func__, lpFindHandle, pstVideoTimeBlock, CopyEntry{});
}

QUORVA_API int QUORVA_FindCloseVideoTimeList(void* lpFindHandle) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    // A handle of another list family is refused with 47 here (4 in the other families).
    return RunFindClose<CCloudVideoTimeBlockQryList>(
        __func__, lpFindHandle,
        FindCloseLines{QUORVA_LINE("Close find cloud video time list succeed, find handle : %p"),
                       QUORVA_ERR_FIND_HANDLE_NOT_EXIST});
}

// Size and buffer in pstVideoInfo come from the caller. A size of 0 with a null buffer passes the
// check below and goes on to getCloudVideoM3u8Info.
QUORVA_API int QUORVA_GetVideoM3u8Info(void* lpUserID, const QUORVA_FIND_VIDEO_TIME_COND_S* pstFindVideoTimeCond,
                                       const char* pszSerialNum, QUORVA_VIDEO_M3U8_INFO_S* pstVideoInfo) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstFindVideoTimeCond, 0);
    QUORVA_CHECK_PTR(pszSerialNum, 0);
    QUORVA_CHECK_PTR(pstVideoInfo, 0);
    // A positive size promises a buffer: never write through a null one.
    if (pstVideoInfo->dwM3u8Size > 0 && pstVideoInfo->pszM3u8 == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Invalid param, pszM3u8 : %p", static_cast<void*>(pstVideoInfo->pszM3u8));
        // This return comes before RunExport, so the last error has to be set by hand.
        SetLastErr(QUORVA_ERR_INVALID_PARAM);
        return 0;
    }
    // The trailing lpUserID fills the %p of both lines; the failure line takes the retcode before
    // it.
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.getCloudVideoM3u8Info(pstFindVideoTimeCond, pszSerialNum, pstVideoInfo); },
        Finish(QUORVA_LINE("Get cloud video m3u8 info fail, retcode : %d, userID : %p"),
               QUORVA_LINE("Get cloud video m3u8 info success, userID : %p")),
        lpUserID);
}
