#include "SdkManager.h"

#include <atomic>
#include <cstdint>

#include "QueryList.h"
#include "QuorvaBase.h"
#include "log.h"
#include "mem_management.h"

#define LOG_LAYER "QuorvaSDK"

namespace ns_Zantor {
namespace {
// Read and replaced through the atomic shared_ptr functions only.
std::shared_ptr<CSdkManager> g_sdk;

void DeleteSdk(CSdkManager* pSdk) { MEM_DeleteObject(pSdk, LOG_LAYER, __LINE__, "QUORVA_Cleanup"); }

// Handles given out so far: one count for every kind of handle, kept for the whole process
// rather than per SDK object.
std::atomic<uintptr_t> g_uHandleCount{0};

// The registry a handle belongs to, in its two low bits: values of two registries never meet,
// even once a 32-bit count started over. Never 0 either.
enum class HandleKind : uintptr_t { Login = 1, LoginList = 2, DynamicList = 3 };

// The count in the upper bits; never all ones (the invalid handle of many hosts).
void* NewHandle(HandleKind eKind) {
    uintptr_t uValue = 0;
    do {
        const uintptr_t uCount = g_uHandleCount.fetch_add(1, std::memory_order_relaxed) + 1;
        uValue = uCount << 2 | static_cast<uintptr_t>(eKind);
    } while (uValue == UINTPTR_MAX);
    return reinterpret_cast<void*>(uValue);
}

// Enters value under a new handle; a value the map still holds (possible only once a 32-bit
// count started over) is passed by. The caller holds the map's lock.
template <class Map, class Value>
void* Register(Map& map, const Value& value, HandleKind eKind) {
    for (;;) {
        void* pHandle = NewHandle(eKind);
        if (map.emplace(pHandle, value).second) return pHandle;
    }
}
}  // namespace

void SdkSetHandleCount(uintptr_t uCount) { g_uHandleCount.store(uCount); }

CSdkRef::CSdkRef() : m_sdk(std::atomic_load_explicit(&g_sdk, std::memory_order_acquire)) {}

bool SdkPublish() {
    if (std::atomic_load_explicit(&g_sdk, std::memory_order_acquire) != nullptr) return true;
    CSdkManager* pSdk = MEM_NewObject<CSdkManager>(LOG_LAYER, __LINE__, "QUORVA_Init");
    if (pSdk == nullptr) return false;
    std::shared_ptr<CSdkManager> sdk(pSdk, DeleteSdk);
    std::shared_ptr<CSdkManager> none;
    // Two Inits at once: the second one's object is dropped.
    std::atomic_compare_exchange_strong(&g_sdk, &none, sdk);
    return true;
}

void SdkRetire() {
    std::shared_ptr<CSdkManager> sdk = std::atomic_exchange(&g_sdk, std::shared_ptr<CSdkManager>());
    if (sdk != nullptr) sdk->retire();
}

std::string SdkClientID() {
    const CSdkRef sdk;
    return sdk ? sdk->getClientID() : std::string();
}

void CSdkManager::retire() {
    // Under each registry's lock in turn (never both): a registration either ended before or
    // sees the flag.
    {
        CWriteLockGuard guard(m_loginLock);
        m_bRetired.store(true, std::memory_order_release);
    }
    CWriteLockGuard dynamicGuard(m_dynamicLock);
}

CSdkManager::~CSdkManager() {
    for (auto& entry : m_mapDynamicQuery) QMEM_DELETE(entry.second);
    m_mapDynamicQuery.clear();
    m_nDynamic.store(0);
    for (auto& shard : m_findShards) {
        for (auto& entry : shard.map) QMEM_DELETE(entry.second.pList);
        shard.map.clear();
    }
    for (auto& entry : m_mapLogin) entry.second->ReleaseRef();
    m_mapLogin.clear();
}

CQuorvaBase* CSdkManager::getLoginRef(void* lpUserID) {
    if (lpUserID == nullptr) return nullptr;
    CReadLockGuard guard(m_loginLock);
    auto it = m_mapLogin.find(lpUserID);
    if (it == m_mapLogin.end()) return nullptr;
    it->second->AddRef();
    return it->second;
}

void CSdkManager::releaseLoginRef(CQuorvaBase* pLogin) {
    if (pLogin != nullptr) pLogin->ReleaseRef();
}

void* CSdkManager::findLogin(const std::string& strUrl, const std::string& strUser, const std::string& strPassword) {
    CReadLockGuard guard(m_loginLock);
    for (auto& entry : m_mapLogin) {
        if (entry.second->matchesAccount(strUrl, strUser, strPassword)) return entry.first;
    }
    return nullptr;
}

void* CSdkManager::addLogin(CQuorvaBase* pLogin, const std::string& strUrl, const std::string& strUser,
                            const std::string& strPassword, bool& bTwin) {
    bTwin = false;
    // The duplicate test again, under the exclusive hold: two identical logins that both
    // passed findLogin share one registration.
    CWriteLockGuard guard(m_loginLock);
    if (retired()) return nullptr;
    for (auto& entry : m_mapLogin) {
        if (entry.second->matchesAccount(strUrl, strUser, strPassword)) {
            bTwin = true;
            return entry.first;
        }
    }
    void* lpUserID = Register(m_mapLogin, pLogin, HandleKind::Login);
    pLogin->setUserID(lpUserID);
    return lpUserID;
}

void* CSdkManager::addConnect(void* lpAccount, CQuorvaBase* pConnect) {
    CWriteLockGuard guard(m_loginLock);
    if (retired() || m_mapLogin.count(lpAccount) == 0) return nullptr;
    void* lpDeviceID = Register(m_mapLogin, pConnect, HandleKind::Login);
    pConnect->setUserID(lpDeviceID);
    return lpDeviceID;
}

bool CSdkManager::removeLogin(void* lpUserID) {
    CQuorvaBase* pLogin = nullptr;
    std::vector<CBaseQuery*> vecLists;
    {
        CWriteLockGuard guard(m_loginLock);
        auto it = m_mapLogin.find(lpUserID);
        if (it == m_mapLogin.end()) return false;
        pLogin = it->second;
        m_mapLogin.erase(it);
        // Its lists go with it: FindNext on them fails from now on.
        for (auto& shard : m_findShards) {
            CWriteLockGuard findGuard(shard.lock);
            for (auto slot = shard.map.begin(); slot != shard.map.end();) {
                if (slot->second.pOwner == pLogin) {
                    vecLists.push_back(slot->second.pList);
                    slot = shard.map.erase(slot);
                } else {
                    ++slot;
                }
            }
        }
    }
    // The lists and the last reference (the login and its tunnel client, which joins the
    // tunnel library's threads) are destroyed with no registry lock held.
    for (CBaseQuery* pQuery : vecLists) QMEM_DELETE(pQuery);
    pLogin->ReleaseRef();
    return true;
}

CBaseQuery* CSdkManager::findQuery(void* lpFindHandle) {
    CBaseQuery* pFound = nullptr;
    withQuery(lpFindHandle, [&](CBaseQuery* pQuery) { pFound = pQuery; });
    return pFound;
}

void* CSdkManager::addLoginQuery(void* lpUserID, CBaseQuery* pQuery) {
    // A logout on another thread either ran before (the handle is gone: refuse) or waits
    // until the list is in the map, and takes it out with the login's others.
    CReadLockGuard guard(m_loginLock);
    if (retired()) return nullptr;
    auto owner = m_mapLogin.find(lpUserID);
    if (owner == m_mapLogin.end()) return nullptr;
    // The handle picks its shard, so each try locks the shard of its own value.
    for (;;) {
        void* pHandle = NewHandle(HandleKind::LoginList);
        CFindShard& shard = shardOf(pHandle);
        CWriteLockGuard findGuard(shard.lock);
        if (shard.map.emplace(pHandle, CFindSlot{pQuery, owner->second}).second) return pHandle;
    }
}

void* CSdkManager::addDynamicQuery(CBaseQuery* pQuery) {
    CWriteLockGuard guard(m_dynamicLock);
    if (retired()) return nullptr;
    void* pHandle = Register(m_mapDynamicQuery, pQuery, HandleKind::DynamicList);
    m_nDynamic.store(m_mapDynamicQuery.size(), std::memory_order_release);
    return pHandle;
}

CSdkManager::EraseResult CSdkManager::eraseDynamicQuery(void* lpFindHandle,
                                                        const std::function<bool(CBaseQuery*)>& isFamily) {
    CWriteLockGuard guard(m_dynamicLock);
    auto it = m_mapDynamicQuery.find(lpFindHandle);
    if (it == m_mapDynamicQuery.end()) return EraseResult::NotFound;
    if (!isFamily(it->second)) return EraseResult::OtherClass;
    CBaseQuery* pQuery = it->second;
    m_mapDynamicQuery.erase(it);
    m_nDynamic.store(m_mapDynamicQuery.size(), std::memory_order_release);
    QMEM_DELETE(pQuery);
    return EraseResult::Erased;
}

CSdkManager::EraseResult CSdkManager::eraseLoginQuery(void* lpFindHandle,
                                                      const std::function<bool(CBaseQuery*)>& isFamily) {
    CBaseQuery* pQuery = nullptr;
    {
        CFindShard& shard = shardOf(lpFindHandle);
        CWriteLockGuard guard(shard.lock);
        auto it = shard.map.find(lpFindHandle);
        if (it == shard.map.end()) return EraseResult::NotFound;
        if (!isFamily(it->second.pList)) return EraseResult::OtherClass;
        pQuery = it->second.pList;
        shard.map.erase(it);
    }
    // No FindNext can be inside it: they hold the map shared while they use a list.
    QMEM_DELETE(pQuery);
    return EraseResult::Erased;
}

int CSdkManager::setCloudTimeCallBack(CQuorvaBase*, void*, const char*, uint32_t, uint32_t, uint32_t) {
    // Cloud time notifications are not offered by the service: every registration is refused.
    return QUORVA_ERR_NULL_POINTER;
}

void CSdkManager::setClientID(const std::string& strClientID) {
    std::lock_guard<std::mutex> lock(m_clientIdMutex);
    m_strClientID = strClientID;
}

std::string CSdkManager::getClientID() {
    std::lock_guard<std::mutex> lock(m_clientIdMutex);
    return m_strClientID;
}

}  // namespace ns_Zantor
