// Login of the account and the credentials kept in the login object.
#include "QuorvaBase.h"

#include "log.h"

#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

void CQuorvaBase::setPresetFlag(uint32_t dwPreset) {
    m_dwPresetAccount = dwPreset;
    m_cloudBase.setPresetFlag(dwPreset);
    m_netT2U.setPresetFlag(dwPreset);
}

int CQuorvaBase::setLoginInfo(const std::string& strCloudAddr, const std::string& strUserName,
                              const std::string& strPassword) {
    {
        std::lock_guard<std::mutex> lock(m_loginInfoMutex);
        m_strUserName = strUserName;
        m_strPassword = strPassword;
    }
    return m_cloudBase.setAccount(strCloudAddr, strUserName, strPassword);
}

std::string CQuorvaBase::userName() const {
    std::lock_guard<std::mutex> lock(m_loginInfoMutex);
    return m_strUserName;
}

bool CQuorvaBase::matchesAccount(const std::string& strUrl, const std::string& strUser,
                                 const std::string& strPassword) {
    {
        std::lock_guard<std::mutex> lock(m_loginInfoMutex);
        if (m_strPassword != strPassword) return false;
    }
    CloudAccount acc = m_cloudBase.account();
    return acc.strCloudAddr == strUrl && acc.strUserName == strUser;
}

int CQuorvaBase::loginCloud(const std::string& strUrl, const std::string& strUserName, const std::string& strPassword,
                            uint32_t dwPasswdIsDigest) {
    int iRet = 0;
    if (dwPasswdIsDigest == 1) {
        iRet = m_cloudBase.loginCloud(strUrl, strUserName, strPassword, false);
    } else {
        // The unchanged password goes out only when the cloud answered the hashed one: after no
        // answer nothing refused the digest, and the password would go to whoever answers next.
        bool bAnswered = false;
        iRet = m_cloudBase.loginCloud(strUrl, strUserName, strPassword, true, &bAnswered);
        if (iRet != 0 && bAnswered) iRet = m_cloudBase.loginCloud(strUrl, strUserName, strPassword, false);
    }
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Login cloud fail, retcode : %d, url : %s, user name : %s", iRet, strUrl.c_str(),
             strUserName.c_str());
    }
    return iRet;
}

}  // namespace ns_Zantor
