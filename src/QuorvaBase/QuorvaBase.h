// The login object: one per logged-in account and one per device connection. It owns the
// REST client, the find handles made on it, the keepalive registry and the tunnel wrapper.
// Family operations live in QuorvaBase_<Family>.cpp.
#ifndef QUORVA_QUORVA_BASE_H
#define QUORVA_QUORVA_BASE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "CloudBase.h"
#include "NetT2U.h"
#include "QuorvaSDK.h"
#include "SdkManager.h"
#include "common_def.h"

namespace ns_Zantor {

class CBaseQuery;

class CQuorvaBase : public CRefObject {
public:
    CQuorvaBase() = default;
    // Destroys the result lists still registered on this login.
    ~CQuorvaBase() override;

    // Login (QuorvaBase_Login.cpp).
    void setPresetFlag(uint32_t dwPreset);
    uint32_t presetFlag() const { return m_dwPresetAccount; }
    int setLoginInfo(const std::string& strCloudAddr, const std::string& strUserName, const std::string& strPassword);
    int loginCloud(const std::string& strUrl, const std::string& strUserName, const std::string& strPassword,
                   uint32_t dwPasswdIsDigest);
    // The duplicate-login test: the REST client's cloud address and user name and the
    // password as given to the login.
    bool matchesAccount(const std::string& strUrl, const std::string& strUser, const std::string& strPassword);
    CCloudBase& cloud() { return m_cloudBase; }
    CNetT2U& netT2U() { return m_netT2U; }
    std::string userName() const;

    // Find-handle map (QuorvaBase.cpp).
    void addQuery(CBaseQuery* pQuery);
    CBaseQuery* findQuery(void* lpFindHandle);
    // Runs fn on the list under an exclusive hold of the find-handle lock; false if absent.
    bool withQuery(void* lpFindHandle, const std::function<void(CBaseQuery*)>& fn);
    CSdkManager::EraseResult eraseQuery(void* lpFindHandle, const std::function<bool(CBaseQuery*)>& isFamily);

    // --- Families: each adds its operations below, in its own section ---
    // @@DEVICE@@
    // @@NOACCOUNT@@
    // @@NAT@@
    // @@ORG@@
    // @@CHANNEL@@
    // @@SHARE@@
    // @@MEDIA@@
    // @@CONNECT@@

private:
    CRWLock m_findLock;
    std::map<void*, CBaseQuery*> m_mapQuery;
    CRWLock m_keepAliveLock;
    std::map<std::string, std::string> m_mapKeepAlive;  // request ID -> live ID, byte order
    mutable std::mutex m_loginInfoMutex;
    std::string m_strUserName;
    std::string m_strPassword;
    std::string m_strReserved;
    CCloudBase m_cloudBase;
    uint32_t m_dwConnectMode = 0;
    CNetT2U m_netT2U;
    // Public address of this client and NAT type (learnt once per account login).
    CRWLock m_natLock;
    std::string m_strStunIP;
    std::string m_strPublicIP;
    uint32_t m_dwPublicPort = 0;
    uint32_t m_dwPublicIPKnown = 0;
    int32_t m_iNatType = 0;
    uint32_t m_dwNatTypeKnown = 0;
    uint32_t m_dwPresetAccount = 0;
};

}  // namespace ns_Zantor

#endif
