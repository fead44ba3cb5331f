// The per-login registry of pull requests to keep alive, and the keepalive itself. Apart from
// the argument and handle lines, only the login object and the request log.
#include <string>

#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "common_func.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

namespace {
// Failure without a line of the export's own.
int FailQuiet(CLoginRef& login, uint32_t dwCode) {
    login.release();
    SetLastErr(dwCode);
    return 0;
}
}  // namespace

QUORVA_API int QUORVA_KeepAlivePullStream(void* lpUserID, const char* pszClientId, unsigned int* pdwNextDelay) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszClientId, 0);
    QUORVA_CHECK_PTR(pdwNextDelay, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    int iRet = login->keepAlivePullStream(pszClientId, *pdwNextDelay);
    if (iRet != 0) return FailQuiet(login, QUORVA_ERR_KEEPALIVE_FAIL);
    return 1;
}

QUORVA_API int QUORVA_AddKeepAlivePullStreamParam(void* lpUserID, const char* pszRequestId, const char* pszLiveId) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszRequestId, 0);
    QUORVA_CHECK_PTR(pszLiveId, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    login->addKeepAlivePullStreamParam(pszRequestId, pszLiveId);
    return 1;
}

QUORVA_API int QUORVA_DeleteKeepAlivePullStreamParam(void* lpUserID, const char* pszRequestId) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszRequestId, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    int iRet = login->deleteKeepAlivePullStreamParam(pszRequestId);
    if (iRet != 0) return FailQuiet(login, QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL);
    return 1;
}

QUORVA_API int QUORVA_FindKeepAlivePullStreamParam(void* lpUserID, const char* pszRequestId, char* pszLiveId) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszRequestId, 0);
    QUORVA_CHECK_PTR(pszLiveId, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    std::string strLiveID;
    int iRet = login->findKeepAlivePullStreamParam(pszRequestId, strLiveID);
    if (iRet != 0) return FailQuiet(login, QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL);
    login.release();
    CopyText(pszLiveId, QUORVA_TEXT_LEN, strLiveID.c_str());
    return 1;
}

QUORVA_API int QUORVA_CleanKeepAlivePullStreamParam(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    login->cleanKeepAlivePullStreamParam();
    return 1;
}
