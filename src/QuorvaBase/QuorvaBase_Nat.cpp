// A device's NAT information, with the credential renewal of the no-account login and the
// repeat at the cloud address the device belongs to.
#include <cstring>

#include "QuorvaBase.h"

#include "log.h"
#include "text.h"

#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

namespace {

// Only addresses the HTTP layer would open; anything else the cloud names is not followed
// with the account's credentials.
bool IsHttpAddress(const std::string& strAddr) {
    const std::string strScheme = UrlScheme(strAddr);
    return (strScheme == "http" || strScheme == "https") && strAddr.size() > strScheme.size() + 3;
}

}  // namespace

int CQuorvaBase::getCloudDevNatInfo(const std::string& strDevName, uint32_t dwQueryType, uint32_t dwEntrySelect,
                                    QUORVA_DEV_NAT_INFO_S& stNatInfo, const std::string& strClientID) {
    const std::string strBase = m_cloudBase.cloudAddress();
    int iRet = m_cloudBase.getCloudNatInfo(strDevName, strBase, dwQueryType, dwEntrySelect, stNatInfo);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device nat info fail, retcode : %d, device name : %s", iRet, strDevName.c_str());
        if (iRet != static_cast<int>(QUORVA_ERR_HTTP_UNAUTHORIZED) || !isPresetNoAccount()) return iRet;
        int iRenew = renewNoAccount(strBase, strClientID);
        if (iRenew != 0) {
            QLOG(LOG_LEVEL_ERR, "update No Account user info fail, retcode : %d", iRenew);
            return iRenew;
        }
        iRet = m_cloudBase.getCloudNatInfo(strDevName, strBase, dwQueryType, dwEntrySelect, stNatInfo);
        if (iRet != 0) return iRet;
    }

    // The device is registered with another cloud address: ask there once. An https login asks
    // over https (an address without a scheme included), which may be its own address.
    const std::string strSrvUrl = FieldText(stNatInfo.szCloudSrvUrl);
    if (strSrvUrl.empty() || strSrvUrl == strBase) return 0;
    const std::string strAskUrl = deviceCloudAddress(stNatInfo, "ns_Zantor::CQuorvaBase::getCloudDevNatInfo");
    if (!IsHttpAddress(strAskUrl)) {
        QLOG(LOG_LEVEL_ERR,
             "Cloud address of the device is not an http or https address, not asked : %s, device name : %s",
             strSrvUrl.c_str(), strDevName.c_str());
        return 0;
    }
    if (strAskUrl == strBase) return 0;
    iRet = m_cloudBase.getCloudNatInfo(strDevName, strAskUrl, dwQueryType, dwEntrySelect, stNatInfo);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device nat info fail, retcode : %d, device name : %s", iRet, strDevName.c_str());
        return iRet;
    }
    return 0;
}

std::string CQuorvaBase::deviceCloudAddress(const QUORVA_DEV_NAT_INFO_S& stNatInfo, const char* pszFunc) const {
    const std::string strSrvUrl = FieldText(stNatInfo.szCloudSrvUrl);
    if (strSrvUrl.empty()) return m_cloudBase.cloudAddress();
    return KeepSecureScheme(m_cloudBase.httpsOnly(), strSrvUrl, pszFunc);
}

int CQuorvaBase::getDeviceNatInfo(const std::string& strDevName, uint32_t dwQueryType, uint32_t dwEntrySelect,
                                  QUORVA_DEV_NAT_INFO_S& stNatInfo, const std::string& strClientID) {
    int iRet = getCloudDevNatInfo(strDevName, dwQueryType, dwEntrySelect, stNatInfo, strClientID);
    if (iRet != 0) QLOG(LOG_LEVEL_ERR, "Get nat info failed, device user name : %s", strDevName.c_str());
    return iRet;
}

}  // namespace ns_Zantor
