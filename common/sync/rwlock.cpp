#include "rwlock.h"

#include "log.h"
#include "mem_management.h"

namespace ns_Zantor {

CRWLock::CRWLock() : m_bValid(platform::RWLockInit(m_lock)) {}

CRWLock::~CRWLock() {
    if (m_bValid) platform::RWLockDestroy(m_lock);
}

bool CRWLock::lockShared() { return m_bValid && platform::RWLockShared(m_lock); }

void CRWLock::unlockShared() {
    if (m_bValid) platform::RWUnlockShared(m_lock);
}

bool CRWLock::lockExclusive() { return m_bValid && platform::RWLockExclusive(m_lock); }

void CRWLock::unlockExclusive() {
    if (m_bValid) platform::RWUnlockExclusive(m_lock);
}

void CRefObject::AddRef() { m_iCount.fetch_add(1, std::memory_order_relaxed); }

int32_t CRefObject::RefCount() { return m_iCount.load(std::memory_order_acquire); }

void CRefObject::ReleaseRef() {
    // acq_rel: the last release sees every write the other holders made before theirs.
    if (m_iCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        MEM_DeleteObject(this, "common_def", 214, "ns_Zantor::CRefObject::ReleaseRef");
}

}  // namespace ns_Zantor
