#include "common_def.h"

#include "log.h"
#include "mem_management.h"

namespace ns_Zantor {

CRWLock::CRWLock() {
    pthread_rwlockattr_t attr;
    if (pthread_rwlockattr_init(&attr) != 0) return;
    // Readers first: an exclusive request waits while any reader holds the lock.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_READER_NP);
    m_bValid = pthread_rwlock_init(&m_lock, &attr) == 0;
    pthread_rwlockattr_destroy(&attr);
}

CRWLock::~CRWLock() {
    if (!m_bValid) return;
    pthread_rwlock_wrlock(&m_lock);
    pthread_rwlock_unlock(&m_lock);
    pthread_rwlock_destroy(&m_lock);
}

bool CRWLock::lockShared() { return m_bValid && pthread_rwlock_rdlock(&m_lock) == 0; }

void CRWLock::unlockShared() {
    if (m_bValid) pthread_rwlock_unlock(&m_lock);
}

bool CRWLock::lockExclusive() { return m_bValid && pthread_rwlock_wrlock(&m_lock) == 0; }

void CRWLock::unlockExclusive() {
    if (m_bValid) pthread_rwlock_unlock(&m_lock);
}

void CRefObject::AddRef() { m_iCount.fetch_add(1, std::memory_order_relaxed); }

int32_t CRefObject::RefCount() { return m_iCount.load(std::memory_order_acquire); }

void CRefObject::ReleaseRef() {
    // acq_rel: the last release sees every write the other holders made before theirs.
    if (m_iCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        MEM_DeleteObject(this, "common_def", 214, "ns_Zantor::CRefObject::ReleaseRef");
}

}  // namespace ns_Zantor
