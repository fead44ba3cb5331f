// Sharing on a login: the requests that add a line of the login's own. The others (starting
// and batch-stopping shares, one device's records, channel shares) are made on cloud().
#include "QuorvaBase.h"

#include "QueryList.h"
#include "log.h"

// Passes share queries and the stopping of a share to m_cloudBase and adds a log line when one
// fails. The cloud layer's code always goes back unchanged, and these methods keep no state of
// their own.
#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

int CQuorvaBase::getCloudDevShareInfoList(CCloudDevShareQryList& list) {
    int iRet = m_cloudBase.getShareDevInfoList(list);
    if (iRet != 0) QLOG(LOG_LEVEL_ERR, "Get cloud device share info list fail, retcode : %d", iRet);
    return iRet;
}

// Both pointers are checked first because the record is handed on by reference, which must not be
// formed from a null pointer.
int CQuorvaBase::getCloudDevShareInfoByName(const char* pszDevUserName, QUORVA_DEV_SHARE_INFO_S* pstDevShare) {
    if (pszDevUserName == nullptr || pstDevShare == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device share info by name fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    int iRet = m_cloudBase.getShareDevInfoByName(pszDevUserName, *pstDevShare);
    if (iRet != 0)
        QLOG(LOG_LEVEL_ERR, "Get cloud device share info by name fail, retcode : %d, device user name : %s", iRet,
             pszDevUserName);
    return iRet;
}

// dwOf is passed on unchecked. The failure line names the device but not the target.
int CQuorvaBase::stopCloudDeviceShare(const char* pszDevUserName, uint32_t dwOf, const char* pszTarget) {
    if (pszDevUserName == nullptr || pszTarget == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Stop cloud device share fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    int iRet = m_cloudBase.stopCloudDeviceShare(pszDevUserName, dwOf, pszTarget);
    if (iRet != 0)
        QLOG(LOG_LEVEL_ERR, "Stop cloud device share fail, retcode : %d, device user name : %s", iRet, pszDevUserName);
    return iRet;
}

// The result arrives in the caller's list object; on failure only the code is logged.
int CQuorvaBase::getCloudDevShareRecordList(CCloudDevShareRecordQryList& list) {
    int iRet = m_cloudBase.getShareRecordList(list);
    if (iRet != 0) QLOG(LOG_LEVEL_ERR, "Get cloud device share record list fail, retcode : %d", iRet);
    return iRet;
}

}  // namespace ns_Zantor
