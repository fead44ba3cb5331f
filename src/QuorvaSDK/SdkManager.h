// The process-wide SDK object: the login registry, the registry of find handles that belong
// to no login, and the client ID.
//
// A handle (login, connection or find handle) is an opaque value made from one count of the
// process, never an object's address, and the registries map it to its object. A value is
// given out once in the process's life, across QUORVA_Cleanup and QUORVA_Init too, so a
// stale handle fails its lookup instead of naming whatever object took the freed memory.
// The two low bits name the registry (login or connection, a login's list, a list made
// without a login), so values are never 0 and two registries never share one; all ones is
// skipped. A 64-bit count never runs out; on 32-bit targets (i686, Win32) the values start
// over after about a billion handles, passing by those their registry still holds.
#ifndef QUORVA_SDK_MANAGER_H
#define QUORVA_SDK_MANAGER_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "rwlock.h"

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

    // Login registry: handle -> login or connection object.
    CQuorvaBase* getLoginRef(void* lpUserID);
    void releaseLoginRef(CQuorvaBase* pLogin);
    // The handle of a registered login of that account, or null.
    void* findLogin(const std::string& strUrl, const std::string& strUser, const std::string& strPassword);
    // Registers pLogin under a new handle and returns it, unless a login of the same account
    // got registered meanwhile: then returns that twin's handle with bTwin set (pLogin stays
    // unregistered, the caller destroys it). Null once retired.
    void* addLogin(CQuorvaBase* pLogin, const std::string& strUrl, const std::string& strUser,
                   const std::string& strPassword, bool& bTwin);
    // Registers a connection object under a new handle while its account's handle is still
    // registered; null (nothing registered) once the account was logged out.
    void* addConnect(void* lpAccount, CQuorvaBase* pConnect);
    // Unregisters the handle and takes its lists out of the handle map; the lists and the
    // registry's reference are given back after the locks are released, so the last one
    // destroys the login with no registry lock held.
    bool removeLogin(void* lpUserID);

    // Find handles: the dynamic registry first, then the handle map of the logins' lists.
    CBaseQuery* findQuery(void* lpFindHandle);
    // Runs fn on the list behind the handle (null when unknown) under a shared hold of the
    // registry that has it, so a concurrent FindClose or logout cannot free the list under
    // the caller while FindNext calls on other lists run on.
    template <class Fn>
    void withQuery(void* lpFindHandle, Fn&& fn) {
        // A dynamic handle reaches the host only after its registration, so an empty registry
        // seen here cannot hide the handle asked for.
        if (m_nDynamic.load(std::memory_order_acquire) != 0) {
            CReadLockGuard guard(m_dynamicLock);
            auto it = m_mapDynamicQuery.find(lpFindHandle);
            if (it != m_mapDynamicQuery.end()) {
                fn(it->second);
                return;
            }
        }
        CFindShard& shard = shardOf(lpFindHandle);
        CReadLockGuard guard(shard.lock);
        auto it = shard.map.find(lpFindHandle);
        fn(it == shard.map.end() ? nullptr : it->second.pList);
    }
    // Registers a result list made on the login behind lpUserID under a new handle while that
    // handle is still registered; null (nothing registered) otherwise.
    void* addLoginQuery(void* lpUserID, CBaseQuery* pQuery);
    // The list's new handle; null (nothing registered) once the SDK object was retired.
    void* addDynamicQuery(CBaseQuery* pQuery);
    enum class EraseResult { NotFound, Erased, OtherClass };
    // Erases and destroys the handle from the dynamic registry when `isFamily` accepts it.
    EraseResult eraseDynamicQuery(void* lpFindHandle, const std::function<bool(CBaseQuery*)>& isFamily);
    // The same over the logins' lists.
    EraseResult eraseLoginQuery(void* lpFindHandle, const std::function<bool(CBaseQuery*)>& isFamily);

    int setCloudTimeCallBack(CQuorvaBase* pLogin, void* pCallBack, const char* pszUserName, uint32_t dwValue1,
                             uint32_t dwValue2, uint32_t dwValue3);

    void setClientID(const std::string& strClientID);
    std::string getClientID();

    // QUORVA_Cleanup took the object out of use: calls that still hold it finish, but it
    // registers nothing more (its registries are freed with it, so a new handle would die
    // at once).
    void retire();
    bool retired() const { return m_bRetired.load(std::memory_order_acquire); }

private:
    // Ordered by handle, that is by registration: findLogin and the walks over the logins
    // meet the oldest first.
    std::map<void*, CQuorvaBase*> m_mapLogin;
    CRWLock m_loginLock;
    CRWLock m_dynamicLock;
    std::map<void*, CBaseQuery*> m_mapDynamicQuery;
    std::atomic<size_t> m_nDynamic{0};  // entries of m_mapDynamicQuery
    // Lists made on logins, by handle, with the login that made them: one lookup instead of
    // a walk over every login. Split by handle into shards, each with its own lock, so that
    // registering or closing a list seldom waits for FindNext calls on other lists (the lock
    // lets readers in first). A shard lock is taken after the login registry lock, never with
    // the dynamic one or another shard's.
    struct CFindSlot {
        CBaseQuery* pList;
        CQuorvaBase* pOwner;
    };
    struct alignas(64) CFindShard {
        CRWLock lock;
        std::unordered_map<void*, CFindSlot> map;
    };
    static constexpr size_t kFindShards = 64;
    CFindShard& shardOf(void* lpFindHandle) {
        const uint64_t llMixed =
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(lpFindHandle)) * 0x9E3779B97F4A7C15ull;
        return m_findShards[llMixed >> 58];
    }
    std::array<CFindShard, kFindShards> m_findShards;
    std::mutex m_clientIdMutex;
    std::string m_strClientID;
    std::atomic<bool> m_bRetired{false};  // set under the login registry lock
};

// A reference on the SDK object for the length of one call, empty when there is none.
// QUORVA_Cleanup unpublishes the object at once; the last reference still held destroys it,
// so a call that overlaps Cleanup ends on the object it began with.
class CSdkRef {
public:
    CSdkRef();  // the SDK object between QUORVA_Init and QUORVA_Cleanup, or none
    explicit operator bool() const { return m_sdk != nullptr; }
    CSdkManager* operator->() const { return m_sdk.get(); }
    CSdkManager* get() const { return m_sdk.get(); }

private:
    std::shared_ptr<CSdkManager> m_sdk;
};

// Publishes a new SDK object unless one exists; true when one is published afterwards.
bool SdkPublish();
// Unpublishes and retires the SDK object; destroyed now or when the last call holding it ends.
void SdkRetire();
// The client ID of the current SDK object ("" without one).
std::string SdkClientID();

// Test support: sets the count of handles given out so far (to see the values start over).
void SdkSetHandleCount(uintptr_t uCount);

}  // namespace ns_Zantor

#endif
