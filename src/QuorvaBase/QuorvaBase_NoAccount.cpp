// No-account mode of a login: mobile information, binding and release of devices, and the
// renewal of the credentials when the cloud refuses them.
#include "QuorvaBase.h"

#include "log.h"
#include "quorva_config.h"

#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

bool CQuorvaBase::isPresetNoAccount() const { return presetFlag() == 1 && userName() == QUORVA_PRESET_USER; }

int CQuorvaBase::renewNoAccount(const std::string& strCloudAddr, const std::string& strClientID) {
    std::string strUserName;
    std::string strPassword;
    int iRet = m_cloudBase.updateNoAccountUserInfo(strUserName, strPassword, strClientID);
    if (iRet != 0) return iRet;
    // From here on every request of this login carries the new credentials.
    setLoginInfo(strCloudAddr, strUserName, strPassword);
    return 0;
}

int CQuorvaBase::reportMobileInfo(const QUORVA_MOBILE_INFO_S& stMobileInfo, QUORVA_CLOUD_LIMIT_INFO_S& stCloudLimitInfo,
                                  const std::string& strClientID) {
    int iRet = m_cloudBase.reportMobileInfo(stMobileInfo, stCloudLimitInfo, strClientID);
    if (iRet == 0) return 0;
    QLOG(LOG_LEVEL_ERR, "Report mobile info fail. retcode : %d", iRet);
    if (iRet != static_cast<int>(QUORVA_ERR_USER_PWD_NOT_MATCH) || !isPresetNoAccount()) return iRet;

    QLOG(LOG_LEVEL_WAR, "Fail : UserPwdNotMatch, will try after updating account info.");
    int iRenew = renewNoAccount(m_cloudBase.cloudAddress(), strClientID);
    if (iRenew != 0) {
        QLOG(LOG_LEVEL_ERR, "update No Account user info fail, retcode : %d", iRenew);
        return iRenew;
    }
    return m_cloudBase.reportMobileInfo(stMobileInfo, stCloudLimitInfo, strClientID);
}

int CQuorvaBase::noAccountOperate(uint32_t dwOperate, const QUORVA_NO_ACCOUNT_INFO_S& stNoAccountInfo,
                                  const std::string& strClientID) {
    int iRet = m_cloudBase.noAccountOperate(dwOperate, stNoAccountInfo, strClientID);
    if (iRet != static_cast<int>(QUORVA_ERR_USER_PWD_NOT_MATCH)) return iRet;

    // Binding and release renew on every refusal, whatever the login.
    QLOG(LOG_LEVEL_DBG, "Fail : UserPwdNotMatch, will try after updating account info.");
    int iRenew = renewNoAccount(m_cloudBase.cloudAddress(), strClientID);
    if (iRenew != 0) {
        QLOG(LOG_LEVEL_ERR, "update No Account user info fail, retcode : %d", iRenew);
        return iRenew;
    }
    return m_cloudBase.noAccountOperate(dwOperate, stNoAccountInfo, strClientID);
}

}  // namespace ns_Zantor
