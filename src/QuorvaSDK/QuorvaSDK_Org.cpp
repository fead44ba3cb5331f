// Organisations: the list behind a find handle, and creating, renaming and deleting
// organisations and binding devices to them.
#include "ExportFrame.h"
#include "FindFrame.h"
#include "QueryList.h"
#include "QuorvaBase.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API void* QUORVA_FindCloudOrgList(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    QUORVA_TAKE_LOGIN(login, lpUserID, nullptr);
    const FindLines lines{"pCloudOrgQryList null point, userID : %p", "Fail, retcode : %d, userID : %p",
                          "succeed, find handle : %p", FindLines::OkArgs::Handle};
    return RunFind<CCloudOrgQryList>(__func__, lpUserID, login, lines, [](CQuorvaBase& base, CCloudOrgQryList& list) {
        return base.getCloudDevOrgList(list);
    });
}

QUORVA_API int QUORVA_FindNextCloudOrgInfo(void* lpFindHandle, QUORVA_CLOUD_ORG_INFO_S* pstOrgInfo) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    QUORVA_CHECK_PTR(pstOrgInfo, 0);
    return RunFindNext<CCloudOrgQryList>(__func__, lpFindHandle, pstOrgInfo, CopyEntry{});
}

QUORVA_API int QUORVA_FindCloseCloudOrgList(void* lpFindHandle) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    return RunFindClose<CCloudOrgQryList>(__func__, lpFindHandle, FindCloseLines{"Close find cloud org list succeed, find handle : %p"});
}

QUORVA_API int QUORVA_AddCloudOrg(void* lpUserID, unsigned int dwParentID, const char* pszOrgName,
                                  unsigned int* pdwOrgID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszOrgName, 0);
    QUORVA_CHECK_PTR(pdwOrgID, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    // Written only when the reply names the new organisation.
    int iRet = login->addCloudOrg(dwParentID, pszOrgName, *pdwOrgID);
    if (iRet != 0)
        QUORVA_FAIL(login, iRet, 0, "Add cloud org fail, retcode : %d, cloud count userID : %p ", iRet, lpUserID);
    login.release();
    return 1;
}

QUORVA_API int QUORVA_ModifyCloudOrg(void* lpUserID, unsigned int dwOrgID, const char* pszOrgName) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszOrgName, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    int iRet = login->modifyCloudOrg(dwOrgID, pszOrgName);
    if (iRet != 0)
        QUORVA_FAIL(login, iRet, 0, "Modify cloud org fail, retcode : %d, cloud count userID : %p ", iRet, lpUserID);
    login.release();
    return 1;
}

QUORVA_API int QUORVA_DeleteCloudOrg(void* lpUserID, unsigned int dwOrgID, unsigned int dwDelMode) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    int iRet = login->deleteCloudOrg(dwOrgID, dwDelMode);
    if (iRet != 0)
        QUORVA_FAIL(login, iRet, 0, "Delete cloud org fail, retcode : %d, cloud count userID : %p ", iRet, lpUserID);
    login.release();
    return 1;
}

QUORVA_API int QUORVA_AddDeviceToOrg(void* lpUserID, const QUORVA_CLOUD_DEV_BASE_S* pstCloudDevBindInfo,
                                     unsigned int dwOrgID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstCloudDevBindInfo, 0);
    QUORVA_TAKE_LOGIN(login, lpUserID, 0);
    int iRet = login->addDevice2Org(*pstCloudDevBindInfo, dwOrgID);
    if (iRet != 0)
        QUORVA_FAIL(login, iRet, 0, "Add Device to org fail!, user id : %p, org id : %d", lpUserID,
                    static_cast<int>(dwOrgID));
    login.release();
    return 1;
}
