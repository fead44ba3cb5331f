// Organisations: the list behind a find handle, and creating, renaming and deleting
// organisations and binding devices to them.
#include "ExportFrame.h"
#include "FindFrame.h"
#include "QueryList.h"
#include "QuorvaBase.h"

// Organisations are listed through a find handle and changed through single requests.
// QUORVA_FindCloudOrgList has the cloud fill a list and returns it as an opaque handle, which the
// host passes to the next export for entries and finally to the close export. The other exports
// send one request each through RunExport on the login's cloud object, and Finish formats the
// failure line with the request's code, except where withoutCode leaves it out.
#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

QUORVA_API void* QUORVA_FindCloudOrgList(void* lpUserID) {
    QUORVA_CHECK_PTR(lpUserID, nullptr);
    // The three texts cover a list that could not be created, a request that failed, and success.
    // The success line prints the handle, which exists only once the list has been made.
    const FindLines lines{QUORVA_LINE("pCloudOrgQryList null point, userID : %p"),
                          QUORVA_LINE("Fail, retcode : %d, userID : %p"),
                          QUORVA_FOUND_LINE("succeed, find handle : %p", found.pHandle)};
    return RunFind<CCloudOrgQryList>(__func__, lpUserID, lines, [](CQuorvaBase& base, CCloudOrgQryList& list) {
        return base.cloud().getCloudDevOrgList(list);
    });
}

QUORVA_API int QUORVA_FindNextCloudOrgInfo(void* lpFindHandle, QUORVA_CLOUD_ORG_INFO_S* pstOrgInfo) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    QUORVA_CHECK_PTR(pstOrgInfo, 0);
    // The handle is a bare void pointer, so the list type named here must match the one given to
    // RunFind and RunFindClose. Changing it in one of the three means changing it in all.
    return RunFindNext<CCloudOrgQryList>(__func__, lpFindHandle, pstOrgInfo, CopyEntry{});
}

QUORVA_API int QUORVA_FindCloseCloudOrgList(void* lpFindHandle) {
    QUORVA_CHECK_PTR(lpFindHandle, 0);
    // Ends the sequence begun by QUORVA_FindCloudOrgList; the host must not use the handle after a
    // successful close.
    return RunFindClose<CCloudOrgQryList>(
        __func__, lpFindHandle, FindCloseLines{QUORVA_LINE("Close find cloud org list succeed, find handle : %p")});
}

QUORVA_API int QUORVA_AddCloudOrg(void* lpUserID, unsigned int dwParentID, const char* pszOrgName,
                                  unsigned int* pdwOrgID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszOrgName, 0);
    QUORVA_CHECK_PTR(pdwOrgID, 0);
    // Written only when the reply names the new organisation.
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.cloud().addCloudOrg(dwParentID, pszOrgName, *pdwOrgID); },
        Finish(QUORVA_LINE("Add cloud org fail, retcode : %d, cloud count userID : %p ")), lpUserID);
}

QUORVA_API int QUORVA_ModifyCloudOrg(void* lpUserID, unsigned int dwOrgID, const char* pszOrgName) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszOrgName, 0);
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.cloud().modifyCloudOrg(dwOrgID, pszOrgName); },
        Finish(QUORVA_LINE("Modify cloud org fail, retcode : %d, cloud count userID : %p ")), lpUserID);
}

// Neither the organisation id nor the delete mode is checked here; both go to the cloud call as
// the host gave them.
QUORVA_API int QUORVA_DeleteCloudOrg(void* lpUserID, unsigned int dwOrgID, unsigned int dwDelMode) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.cloud().deleteCloudOrg(dwOrgID, dwDelMode); },
        Finish(QUORVA_LINE("Delete cloud org fail, retcode : %d, cloud count userID : %p ")), lpUserID);
}

// Since withoutCode keeps the result out of the line, its first placeholder is the user handle and
// not a code. The cast to int serves the %d of that line alone: an id of 4294967295 would print as
// -1, while the request still gets the unsigned value.
QUORVA_API int QUORVA_AddDeviceToOrg(void* lpUserID, const QUORVA_CLOUD_DEV_BASE_S* pstCloudDevBindInfo,
                                     unsigned int dwOrgID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pstCloudDevBindInfo, 0);
    // The cloud's code goes through; the line does not show it.
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) { return base.cloud().addDevice2Org(*pstCloudDevBindInfo, dwOrgID); },
        Finish(QUORVA_LINE("Add Device to org fail!, user id : %p, org id : %d")).withoutCode(), lpUserID,
        static_cast<int>(dwOrgID));
}
