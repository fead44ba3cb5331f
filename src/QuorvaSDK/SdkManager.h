// The process-wide SDK object: the login registry, the registry of find handles that belong
// to no login, and the client ID.
#ifndef QUORVA_SDK_MANAGER_H
#define QUORVA_SDK_MANAGER_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "common_def.h"

namespace ns_Zantor {

class CQuorvaBase;
class CBaseQuery;

class CSdkManager {
public:
    CSdkManager() = default;
    // Releases the logins and result lists still registered: nothing outlives the SDK object.
    ~CSdkManager();
    CSdkManager(const CSdkManager&) = delete;
    CSdkManager& operator=(const CSdkManager&) = delete;

    // Login registry (key and value are the same address).
    CQuorvaBase* getLoginRef(void* lpUserID);
    void releaseLoginRef(CQuorvaBase* pLogin);
    CQuorvaBase* findLogin(const std::string& strUrl, const std::string& strUser, const std::string& strPassword);
    // Registers pLogin unless a login of the same account got registered meanwhile: returns
    // that twin (pLogin stays unregistered, the caller destroys it) or pLogin.
    CQuorvaBase* addLogin(CQuorvaBase* pLogin, const std::string& strUrl, const std::string& strUser,
                          const std::string& strPassword);
    // Registers a connection object while its account login is still registered; false
    // (nothing registered) once the account was logged out.
    bool addConnect(CQuorvaBase* pAccount, CQuorvaBase* pConnect);
    // Unregisters the handle; the registry's reference is given back after the lock is
    // released, so the last one destroys the login with no registry lock held.
    bool removeLogin(void* lpUserID);
    // Registers a result list on pLogin while pLogin is still registered; false otherwise.
    bool addLoginQuery(CQuorvaBase* pLogin, CBaseQuery* pQuery);

    // Find handles: the dynamic registry first, then every login in address order.
    CBaseQuery* findQuery(void* lpFindHandle);
    // Runs fn on the list behind the handle (null when unknown) while the registry and the
    // owning login's find-handle lock are held, so a concurrent FindClose or logout cannot
    // free the list under the caller.
    void withQuery(void* lpFindHandle, const std::function<void(CBaseQuery*)>& fn);
    void addDynamicQuery(CBaseQuery* pQuery);
    enum class EraseResult { NotFound, Erased, OtherClass };
    // Erases and destroys the handle from the dynamic registry when `isFamily` accepts it.
    EraseResult eraseDynamicQuery(void* lpFindHandle, const std::function<bool(CBaseQuery*)>& isFamily);
    // The same over the logins' find-handle maps.
    EraseResult eraseLoginQuery(void* lpFindHandle, const std::function<bool(CBaseQuery*)>& isFamily);

    int setCloudTimeCallBack(CQuorvaBase* pLogin, void* pCallBack, const char* pszUserName, uint32_t dwValue1,
                             uint32_t dwValue2, uint32_t dwValue3);

    void setClientID(const std::string& strClientID);
    std::string getClientID();

private:
    bool isRegistered(CQuorvaBase* pLogin) const { return m_mapLogin.count(static_cast<void*>(pLogin)) != 0; }

    std::map<void*, CQuorvaBase*> m_mapLogin;
    CRWLock m_loginLock;
    CRWLock m_dynamicLock;
    std::map<void*, CBaseQuery*> m_mapDynamicQuery;
    std::mutex m_clientIdMutex;
    std::string m_strClientID;
};

// The SDK object between QUORVA_Init and QUORVA_Cleanup, else null.
CSdkManager* SdkInstance();
void SdkSetInstance(CSdkManager* pSdk);

}  // namespace ns_Zantor

#endif
