/*
 * Keeps find queries in a map keyed by each query's own address, which doubles as the handle; the
 * map owns a query from addQuery until eraseQuery or the destructor deletes it.
 */
#include "QuorvaBase.h"

#include "QueryList.h"
#include "log.h"
#include "mem_management.h"

#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

CQuorvaBase::~CQuorvaBase() {
    // Takes no lock, so no other thread may still be using the object.
    for (auto& entry : m_mapQuery) QMEM_DELETE(entry.second);
}

void CQuorvaBase::addQuery(CBaseQuery* pQuery) {
    CWriteLockGuard guard(m_findLock);
    m_mapQuery.emplace(static_cast<void*>(pQuery), pQuery);
}

CBaseQuery* CQuorvaBase::findQuery(void* lpFindHandle) {
    CReadLockGuard guard(m_findLock);
    auto it = m_mapQuery.find(lpFindHandle);
    return it == m_mapQuery.end() ? nullptr : it->second;
}

bool CQuorvaBase::withQuery(void* lpFindHandle, const std::function<void(CBaseQuery*)>& fn) {
    CWriteLockGuard guard(m_findLock);
    auto it = m_mapQuery.find(lpFindHandle);
    if (it == m_mapQuery.end()) return false;
    // Runs under the write lock, so eraseQuery cannot delete the query before fn returns.
    fn(it->second);
    return true;
}

CSdkManager::EraseResult CQuorvaBase::eraseQuery(void* lpFindHandle,
                                                 const std::function<bool(CBaseQuery*)>& isFamily) {
    CWriteLockGuard guard(m_findLock);
    auto it = m_mapQuery.find(lpFindHandle);
    if (it == m_mapQuery.end()) return CSdkManager::EraseResult::NotFound;
    // Checked before the erase, so a handle of another family stays registered.
    if (!isFamily(it->second)) return CSdkManager::EraseResult::OtherClass;
    CBaseQuery* pQuery = it->second;
    m_mapQuery.erase(it);
    QMEM_DELETE(pQuery);
    return CSdkManager::EraseResult::Erased;
}

}  // namespace ns_Zantor
