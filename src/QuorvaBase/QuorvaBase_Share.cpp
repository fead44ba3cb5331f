// Sharing on a login: device shares, share records and channel shares, forwarded to the
// REST client with the login-side checks and lines.
#include "QuorvaBase.h"

#include "QueryList.h"
#include "log.h"

#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

int CQuorvaBase::getCloudDevShareInfoList(CCloudDevShareQryList& list) {
    int iRet = m_cloudBase.getShareDevInfoList(list);
    if (iRet != 0) QLOG(LOG_LEVEL_ERR, "Get cloud device share info list fail, retcode : %d", iRet);
    return iRet;
}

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

int CQuorvaBase::startCloudDeviceShare(QUORVA_DEV_SHARE_CFG_S* pstDevShareCfg) {
    if (pstDevShareCfg == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Start cloud device share fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    return m_cloudBase.startCloudDeviceShare(*pstDevShareCfg);
}

int CQuorvaBase::stopCloudDeviceShare(const char* pszDevUserName, uint32_t dwOf, const char* pszTarget) {
    if (pszDevUserName == nullptr || pszTarget == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Stop cloud device share fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    int iRet = m_cloudBase.stopCloudDeviceShare(pszDevUserName, dwOf, pszTarget);
    if (iRet != 0)
        QLOG(LOG_LEVEL_ERR, "Stop cloud device share fail, retcode : %d, device user name : %s", iRet,
             pszDevUserName);
    return iRet;
}

int CQuorvaBase::stopBatchCloudDevShare(QUORVA_BATCH_DEV_SHARE_LIST_S* pstBatchDevShareList) {
    if (pstBatchDevShareList == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Batch stop cloud device share fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    return m_cloudBase.stopBatchCloudDevShare(*pstBatchDevShareList);
}

int CQuorvaBase::getCloudDevShareRecordList(CCloudDevShareRecordQryList& list) {
    int iRet = m_cloudBase.getShareRecordList(list);
    if (iRet != 0) QLOG(LOG_LEVEL_ERR, "Get cloud device share record list fail, retcode : %d", iRet);
    return iRet;
}

int CQuorvaBase::getCloudDevShareRecordList(const char* pszDevUserName, QUORVA_DEV_SHARE_RECORD_INFO_S* pstDevInfo,
                                            CCloudDevShareRecordList& list) {
    if (pszDevUserName == nullptr || pstDevInfo == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device share record list fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    return m_cloudBase.getCloudDevShareRecordList(pszDevUserName, *pstDevInfo, list);
}

int CQuorvaBase::setCloudDevChannelShare(const QUORVA_DEV_CHANNEL_SHARE_S* pstShare,
                                         QUORVA_CHANNEL_SHARE_RESPONSE_S* pstResponse) {
    if (pstShare == nullptr || pstResponse == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Set cloud device channel share fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    return m_cloudBase.setCloudDevChannelShare(*pstShare, *pstResponse);
}

int CQuorvaBase::deleteCloudDevChannelShare(const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S* pstCancel) {
    if (pstCancel == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Delete cloud device channel share fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    return m_cloudBase.deleteCloudDevChannelShare(*pstCancel);
}

}  // namespace ns_Zantor
