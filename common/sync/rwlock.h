// The readers-writer lock and its guards, shared by every layer.
#ifndef QUORVA_SYNC_RWLOCK_H
#define QUORVA_SYNC_RWLOCK_H

#include "platform_sync.h"

namespace ns_Zantor {

// Readers-preferring readers-writer lock: while it is held shared, further shared requests
// enter at once and an exclusive request waits for the last reader. Not re-entrant in either
// mode. Built on the platform's reader-preferring rwlock (platform_sync.h).
class CRWLock {
public:
    CRWLock();
    // Destroying a held lock waits until it is free.
    ~CRWLock();
    CRWLock(const CRWLock&) = delete;
    CRWLock& operator=(const CRWLock&) = delete;

    // False only when the wait fails (the lock could not be created).
    bool lockShared();
    void unlockShared();
    bool lockExclusive();
    void unlockExclusive();

private:
    platform::RWLockState m_lock;
    bool m_bValid = false;
};

class CReadLockGuard {
public:
    explicit CReadLockGuard(CRWLock& lock) : m_lock(lock), m_bHeld(lock.lockShared()) {}
    ~CReadLockGuard() {
        if (m_bHeld) m_lock.unlockShared();
    }
    CReadLockGuard(const CReadLockGuard&) = delete;
    CReadLockGuard& operator=(const CReadLockGuard&) = delete;

private:
    CRWLock& m_lock;
    bool m_bHeld;
};

class CWriteLockGuard {
public:
    explicit CWriteLockGuard(CRWLock& lock) : m_lock(lock), m_bHeld(lock.lockExclusive()) {}
    ~CWriteLockGuard() {
        if (m_bHeld) m_lock.unlockExclusive();
    }
    CWriteLockGuard(const CWriteLockGuard&) = delete;
    CWriteLockGuard& operator=(const CWriteLockGuard&) = delete;

private:
    CRWLock& m_lock;
    bool m_bHeld;
};

}  // namespace ns_Zantor

#endif
