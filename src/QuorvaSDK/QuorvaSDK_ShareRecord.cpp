// Share records: the account's records and one device's records, the latter also without a
// login (the list then belongs to the SDK object's registry of lists made without a login).
#include "ExportFrame.h"
#include "FindFrame.h"
#include "QueryList.h"
#include "QuorvaBase.h"
#include "mem_management.h"
#include "text.h"

// Two kinds of share record lists are served, each with its own type and its own find, next and
// close exports. CCloudDevShareRecordQryList holds the account's records, and
// CCloudDevShareRecordList those of one device. The device list has two ways in, through a login
// or with a URL and credentials given on the spot, and both produce a handle for the same next and
// close exports. In the second case a temporary login object carries the request, and the finished
// list is registered with the CSdkManager.
#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

namespace {
// Every field but byRes, which stays as the caller had it.
void CopyDevShareRecord(const QUORVA_DEV_SHARE_RECORD_S& entry, QUORVA_DEV_SHARE_RECORD_S& record) {
    // Fields are copied one by one, so a field added to the record must be added here too, or the
    // host would keep seeing its old content.
    CopyText(record.szStu, entry.szStu);
    CopyText(record.szStm, entry.szStm);
    CopyText(record.szSte, entry.szSte);
    record.llSdt = entry.llSdt;
    record.llSdte = entry.llSdte;
    CopyText(record.szSp, entry.szSp);
    record.llCh = entry.llCh;
    CopyText(record.szSd, entry.szSd);
    CopyText(record.szChn, entry.szChn);
}
}  // namespace

QUORVA_API void* QUORVA_FindCloudShareRecordList(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    return RunFind<CCloudDevShareRecordQryList>(
        __func__, lpUserID,
        FindLines{QUORVA_LINE("null point, userID : %p"),
                  QUORVA_LINE("Get cloud device share record list fail, retcode : %d, cloud count userID : %p"),
                  QUORVA_FOUND_LINE("Find cloud device share record list succeed, find handle : %p", found.pHandle)},
        [](CQuorvaBase& base, CCloudDevShareRecordQryList& list) { return base.getCloudDevShareRecordList(list); });
}

QUORVA_API int QUORVA_FindNextCloudShareRecordInfo(void* lpFindHandle, QUORVA_SHARE_RECORD_S* pstShareRecord) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    QUORVA_CHECK_PTR(pstShareRecord, 0);
    // Accepts handles from QUORVA_FindCloudShareRecordList; a device list has a different type and
    // its own next export.
    return RunFindNext<CCloudDevShareRecordQryList>(__func__, lpFindHandle, pstShareRecord, CopyEntry{});
}

QUORVA_API int QUORVA_FindCloseCloudShareRecordList(void* lpFindHandle) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    return RunFindClose<CCloudDevShareRecordQryList>(
        __func__, lpFindHandle,
        FindCloseLines{QUORVA_LINE("Close find cloud device share record list succeed, find handle : %p")});
}

QUORVA_API void* QUORVA_FindCloudDevShareRecordList(void* lpUserID, const char* pszDevUserName,
                                                    QUORVA_DEV_SHARE_RECORD_INFO_S* pstDevInfo) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    QUORVA_CHECK_PTR(pszDevUserName, nullptr);
    QUORVA_CHECK_PTR(pstDevInfo, nullptr);
    // Only the two failure texts are given, so unlike the account's list this one names no line
    // for success.
    return RunFind<CCloudDevShareRecordList>(
        __func__, lpUserID,
        FindLines{QUORVA_LINE("null point, userID : %p"), QUORVA_LINE("Fail, retcode : %d, userID : %p")},
        [&](CQuorvaBase& base, CCloudDevShareRecordList& list) {
            // The request needs the device name and the host's query structure, so the lambda
            // captures them by reference; both stay valid because RunFind finishes before this
            // export returns.
            return base.cloud().getCloudDevShareRecordList(pszDevUserName, *pstDevInfo, list);
        });
}

QUORVA_API void* QUORVA_FindCloudDevShareRecordListByDynamic(const char* pszCloudSrvUrl, const char* pszUserName,
                                                             const char* pszPasswd, const char* pszDevUserName,
                                                             QUORVA_DEV_SHARE_RECORD_INFO_S* pstDevInfo) {
    QUORVA_CHECK_PTR(pszCloudSrvUrl, nullptr);
    QUORVA_CHECK_PTR(pszDevUserName, nullptr);
    QUORVA_CHECK_PTR(pstDevInfo, nullptr);
    QUORVA_CHECK_PTR(pszUserName, nullptr);
    QUORVA_CHECK_PTR(pszPasswd, nullptr);
    static constexpr const char* kExport = "QUORVA_FindCloudDevShareRecordListByDynamic";
    return ExportGuard(kExport, static_cast<void*>(nullptr), [&]() -> void* {
        const CSdkRef sdk = RequireSdk(kExport, __LINE__);
        if (!sdk) return nullptr;

        // A private login object that is never registered: it only carries the request.
        CTrackedPtr<CQuorvaBase> temp(MEM_NewObject<CQuorvaBase>(LOG_LAYER, __LINE__, kExport), LOG_LAYER, kExport);
        CTrackedPtr<CCloudDevShareRecordList> list(
            temp ? MEM_NewObject<CCloudDevShareRecordList>(LOG_LAYER, __LINE__, kExport) : nullptr, LOG_LAYER, kExport);
        if (!list) {
            QLOG_AS(LOG_LEVEL_ERR, kExport, "null point,  CloudSrvUrl : %s", pszCloudSrvUrl);
            SetLastErr(QUORVA_ERR_NULL_POINTER);
            return nullptr;
        }
        int iRet = temp->cloud().getCloudDevShareRecordListByDynamic(pszCloudSrvUrl, pszUserName, pszPasswd,
                                                                     pszDevUserName, *pstDevInfo, *list.get());
        if (iRet != 0) {
            list.reset();
            QLOG_AS(LOG_LEVEL_ERR, kExport, "Fail, retcode : %d, CloudSrvUrl : %s", iRet, pszCloudSrvUrl);
            SetLastErr(static_cast<uint32_t>(iRet));
            return nullptr;
        }
        void* pHandle = sdk->addDynamicQuery(list.get());
        if (pHandle == nullptr) {
            list.reset();
            FailNoSdk(kExport, __LINE__);
            return nullptr;
        }
        list.release();
        return pHandle;
    });
}

QUORVA_API int QUORVA_FindNextCloudDevShareRecordInfo(void* lpFindHandle, QUORVA_DEV_SHARE_RECORD_S* pstDevInfo) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    QUORVA_CHECK_PTR(pstDevInfo, 0);
    // Works for handles from either way of finding device records, as both make the same list
    // type. CopyDevShareRecord is used in place of CopyEntry so that the caller's byRes survives.
    return RunFindNext<CCloudDevShareRecordList>(__func__, lpFindHandle, pstDevInfo, CopyDevShareRecord);
}

QUORVA_API int QUORVA_FindCloseCloudDevShareRecordList(void* lpFindHandle) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    // Closes lists made with a login and lists made without one. NoLine stands where the account's
    // close has its success text, and this export names error codes of its own, so the two closes
    // should not be merged without keeping that difference.
    return RunFindClose<CCloudDevShareRecordList>(
        __func__, lpFindHandle, FindCloseLines{NoLine{}, QUORVA_ERR_NULL_POINTER, true, QUORVA_ERR_NO_DATA});
}
