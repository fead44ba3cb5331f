// The per-login registry of pull requests to keep alive, and the keepalive itself. Apart from
// the argument and handle lines, only the login object and the request log.
#include <string>

#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "text.h"

// Five C exports pass a login's keepalive work on to the CQuorvaBase behind lpUserID. Each one
// refuses null pointers first, then gives RunExport a lambda that makes the actual call, in which
// 0 stands for success. Adding, finding and deleting work on entries keyed by request id that
// carry a live id, and cleaning takes no key. The keepalive call takes a client id instead and
// deals in a delay for the host.
#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API int QUORVA_KeepAlivePullStream(void* lpUserID, const char* pszClientId, unsigned int* pdwNextDelay) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszClientId, 0);
    QUORVA_CHECK_PTR(pdwNextDelay, 0);
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.keepAlivePullStream(pszClientId, *pdwNextDelay); },
        Quiet(QUORVA_ERR_KEEPALIVE_FAIL));
}

QUORVA_API int QUORVA_AddKeepAlivePullStreamParam(void* lpUserID, const char* pszRequestId, const char* pszLiveId) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszRequestId, 0);
    QUORVA_CHECK_PTR(pszLiveId, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) {
            base.addKeepAlivePullStreamParam(pszRequestId, pszLiveId);
            // The add call yields no result to pass on, so the lambda supplies the success value
            // itself.
            return 0;
        },
        ExportLines<>{});
}

QUORVA_API int QUORVA_DeleteKeepAlivePullStreamParam(void* lpUserID, const char* pszRequestId) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszRequestId, 0);
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.deleteKeepAlivePullStreamParam(pszRequestId); },
        Quiet(QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL));
}

QUORVA_API int QUORVA_FindKeepAlivePullStreamParam(void* lpUserID, const char* pszRequestId, char* pszLiveId) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszRequestId, 0);
    QUORVA_CHECK_PTR(pszLiveId, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) {
            std::string strLiveID;
            const int iRet = base.findKeepAlivePullStreamParam(pszRequestId, strLiveID);
            // The host's buffer is written only on success, so a failed lookup leaves its old text
            // in place. No size comes in with the pointer: the host must provide at least
            // QUORVA_TEXT_LEN characters.
            if (iRet == 0) CopyText(pszLiveId, QUORVA_TEXT_LEN, strLiveID.c_str());
            return iRet;
        },
        Quiet(QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL));
}

QUORVA_API int QUORVA_CleanKeepAlivePullStreamParam(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    return RunExport(
        __func__, lpUserID,
        [](CQuorvaBase& base) {
            base.cleanKeepAlivePullStreamParam();
            return 0;
        },
        ExportLines<>{});
}
