#include "common_def.h"

#include "log.h"
#include "mem_management.h"

namespace ns_Zantor {

void CBinarySemaphore::acquire() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return m_bAvailable; });
    m_bAvailable = false;
}

void CBinarySemaphore::release() {
    // Signalled under the mutex: once it is unlocked, a waiter may take the gate and destroy
    // the object that holds it (the last reference of a login).
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bAvailable = true;
    m_cond.notify_one();
}

CRWLock::~CRWLock() {
    // Destroying a held lock waits until it is free.
    m_gate.acquire();
}

bool CRWLock::lockShared() {
    std::lock_guard<std::mutex> guard(m_countGuard);
    if (++m_dwReaders == 1) m_gate.acquire();
    return true;
}

void CRWLock::unlockShared() {
    std::lock_guard<std::mutex> guard(m_countGuard);
    if (m_dwReaders > 0 && --m_dwReaders == 0) m_gate.release();
}

bool CRWLock::lockExclusive() {
    m_gate.acquire();
    return true;
}

void CRWLock::unlockExclusive() { m_gate.release(); }

void CRefObject::AddRef() {
    CWriteLockGuard guard(m_countLock);
    ++m_iCount;
}

int32_t CRefObject::RefCount() {
    CReadLockGuard guard(m_countLock);
    return m_iCount;
}

void CRefObject::ReleaseRef() {
    bool bLast = false;
    {
        CWriteLockGuard guard(m_countLock);
        bLast = (--m_iCount == 0);
    }
    if (bLast) MEM_DeleteObject(this, "common_def", 214, "ns_Zantor::CRefObject::ReleaseRef");
}

}  // namespace ns_Zantor
