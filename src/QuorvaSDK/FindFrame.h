// The Find / FindNext / FindClose steps shared by every list family. A family states its
// list class, its fill operation, its entry conversion and its lines; nothing else.
#ifndef QUORVA_FIND_FRAME_H
#define QUORVA_FIND_FRAME_H

#include <utility>

#include "ExportFrame.h"
#include "QueryList.h"
#include "QuorvaBase.h"
#include "mem_management.h"

namespace ns_Zantor {

// What a Find export's success line may show.
struct FoundList {
    void* lpUserID;
    void* pHandle;
    int iCount;  // entries in the list
};

// A Find export's success line, its arguments read from `found`; checked by the compiler
// like QUORVA_LINE.
#define QUORVA_FOUND_LINE(fmt, ...)                                                                            \
    [](const char* pszExport, const ::ns_Zantor::FoundList& found) {                                           \
        ::ns_Zantor::WriteLog(::ns_Zantor::LOG_LEVEL_INF, "QuorvaSDK", __LINE__, pszExport, fmt, __VA_ARGS__); \
    }

// The lines of one Find export (QUORVA_LINE): allocation failure (lpUserID), failure (code,
// lpUserID), and an optional success line (QUORVA_FOUND_LINE).
template <class AllocFail, class Fail, class Ok = NoLine>
struct FindLines {
    FindLines(AllocFail alloc, Fail failed, Ok found = {}) : allocFail(alloc), fail(failed), ok(found) {}
    AllocFail allocFail;
    Fail fail;
    Ok ok;
};

// Steps 3 to 6 of a Find export on a taken login: create the list, fill it through the
// login, register it on the login. Returns the handle or null with the last error set.
template <class TList, class Lines, class Fill>
void* FindSteps(const char* pszExport, void* lpUserID, CLoginRef& login, const Lines& lines, Fill&& fill) {
    TList* pList = MEM_NewObject<TList>("QuorvaSDK", __LINE__, pszExport);
    if (pList == nullptr) {
        login.release();
        lines.allocFail(LOG_LEVEL_ERR, pszExport, lpUserID);
        SetLastErr(QUORVA_ERR_NULL_POINTER);
        return nullptr;
    }
    // Destroyed unless it gets registered (failure, exception, logout meanwhile).
    CTrackedPtr<TList> owner(pList, "QuorvaSDK", pszExport);
    int iRet = std::forward<Fill>(fill)(*login, *pList);
    if (iRet != 0) {
        owner.reset();
        login.release();
        lines.fail(LOG_LEVEL_ERR, pszExport, iRet, lpUserID);
        SetLastErr(static_cast<uint32_t>(iRet));
        return nullptr;
    }
    const int iCount = static_cast<int>(pList->m_vecEntries.size());
    // Only on a login still registered: on one logged out while the request ran, the handle
    // would name a list nothing frees before cleanup.
    void* pHandle = login.sdk().addLoginQuery(lpUserID, pList);
    if (pHandle == nullptr) {
        owner.reset();
        login.release();
        FailUnregistered(pszExport, login.sdk(), lpUserID);
        return nullptr;
    }
    owner.release();
    login.release();
    lines.ok(pszExport, FoundList{lpUserID, pHandle, iCount});
    return pHandle;
}

// A Find export after its argument checks: the login reference around FindSteps.
template <class TList, class Lines, class Fill>
void* RunFind(const char* pszExport, void* lpUserID, const Lines& lines, Fill&& fill) noexcept {
    return ExportGuard(pszExport, static_cast<void*>(nullptr), [&]() -> void* {
        CLoginRef login(lpUserID, pszExport, __LINE__);
        if (!login) return nullptr;
        return FindSteps<TList>(pszExport, lpUserID, login, lines, std::forward<Fill>(fill));
    });
}

// A FindNext export after its null checks: hands out the oldest entry through `convert`.
template <class TList, class TRecord, class Convert>
int FindNextSteps(const char* pszExport, void* lpFindHandle, TRecord* pRecord, Convert&& convert) {
    uint32_t dwCode = QUORVA_ERR_FIND_HANDLE_NOT_EXIST;
    const CSdkRef sdk;
    if (sdk) {
        sdk->withQuery(lpFindHandle, [&](CBaseQuery* pQuery) {
            auto* pList = dynamic_cast<TList*>(pQuery);
            if (pList == nullptr) return;
            const bool bTaken = pList->takeNext([&](const typename TList::Entry& entry) { convert(entry, *pRecord); });
            dwCode = bTaken ? 0 : QUORVA_ERR_NO_DATA;
        });
    }
    if (dwCode == QUORVA_ERR_FIND_HANDLE_NOT_EXIST) {
        WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", __LINE__, pszExport, "Find handle not exist : %p", lpFindHandle);
    } else if (dwCode == QUORVA_ERR_NO_DATA) {
        WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", __LINE__, pszExport, "Find end, list size : %d", 0);
    }
    if (dwCode != 0) {
        SetLastErr(dwCode);
        return 0;
    }
    return 1;
}

template <class TList, class TRecord, class Convert>
int RunFindNext(const char* pszExport, void* lpFindHandle, TRecord* pRecord, Convert&& convert) noexcept {
    return ExportGuard(pszExport, 0, [&] { return FindNextSteps<TList>(pszExport, lpFindHandle, pRecord, convert); });
}

// Plain copy: the conversion of families whose entries are the host's record.
struct CopyEntry {
    template <class T>
    void operator()(const T& entry, T& record) const {
        record = entry;
    }
};

// A FindClose export after its null check. An unknown handle succeeds; a handle of another
// family fails with dwWrongClassCode and stays registered.
template <class Close = NoLine>
struct FindCloseLines {
    explicit FindCloseLines(Close closed = {}, uint32_t dwWrong = QUORVA_ERR_NULL_POINTER, bool bDynamic = false,
                            uint32_t dwDynamicWrong = QUORVA_ERR_NO_DATA)
        : close(closed), dwWrongClassCode(dwWrong), bDynamicFirst(bDynamic), dwDynamicWrongClassCode(dwDynamicWrong) {}
    Close close;  // QUORVA_LINE (lpFindHandle), level 3
    uint32_t dwWrongClassCode;
    bool bDynamicFirst;  // the registry of lists made without a login
    uint32_t dwDynamicWrongClassCode;
};

template <class TList, class Close>
int FindCloseSteps(const char* pszExport, void* lpFindHandle, const FindCloseLines<Close>& lines) {
    auto isFamily = [](CBaseQuery* pQuery) { return dynamic_cast<TList*>(pQuery) != nullptr; };
    const CSdkRef sdk;
    if (sdk) {
        uint32_t dwWrong = 0;
        if (lines.bDynamicFirst &&
            sdk->eraseDynamicQuery(lpFindHandle, isFamily) == CSdkManager::EraseResult::OtherClass) {
            dwWrong = lines.dwDynamicWrongClassCode;
        } else if (sdk->eraseLoginQuery(lpFindHandle, isFamily) == CSdkManager::EraseResult::OtherClass) {
            dwWrong = lines.dwWrongClassCode;
        }
        if (dwWrong != 0) {
            WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", __LINE__, pszExport, "Find handle not exist : %p", lpFindHandle);
            SetLastErr(dwWrong);
            return 0;
        }
    }
    lines.close(LOG_LEVEL_INF, pszExport, lpFindHandle);
    return 1;
}

template <class TList, class Close>
int RunFindClose(const char* pszExport, void* lpFindHandle, const FindCloseLines<Close>& lines) noexcept {
    return ExportGuard(pszExport, 0, [&] { return FindCloseSteps<TList>(pszExport, lpFindHandle, lines); });
}

}  // namespace ns_Zantor

#endif
