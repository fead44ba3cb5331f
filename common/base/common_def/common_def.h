// Locks and reference counting shared by every layer.
#ifndef QUORVA_COMMON_DEF_H
#define QUORVA_COMMON_DEF_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ns_Zantor {

// Binary semaphore: unlike a mutex it may be released by a thread other than the one that
// took it, which the readers-writer lock needs (the last reader out opens the gate).
class CBinarySemaphore {
public:
    void acquire();
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bAvailable = true;
};

// Readers-preferring readers-writer lock. Not re-entrant in either mode.
class CRWLock {
public:
    CRWLock() = default;
    ~CRWLock();
    CRWLock(const CRWLock&) = delete;
    CRWLock& operator=(const CRWLock&) = delete;

    bool lockShared();
    void unlockShared();
    bool lockExclusive();
    void unlockExclusive();

private:
    std::mutex m_countGuard;
    CBinarySemaphore m_gate;
    uint32_t m_dwReaders = 0;
};

class CReadLockGuard {
public:
    explicit CReadLockGuard(CRWLock& lock) : m_lock(lock) { m_lock.lockShared(); }
    ~CReadLockGuard() { m_lock.unlockShared(); }
    CReadLockGuard(const CReadLockGuard&) = delete;
    CReadLockGuard& operator=(const CReadLockGuard&) = delete;

private:
    CRWLock& m_lock;
};

class CWriteLockGuard {
public:
    explicit CWriteLockGuard(CRWLock& lock) : m_lock(lock) { m_lock.lockExclusive(); }
    ~CWriteLockGuard() { m_lock.unlockExclusive(); }
    CWriteLockGuard(const CWriteLockGuard&) = delete;
    CWriteLockGuard& operator=(const CWriteLockGuard&) = delete;

private:
    CRWLock& m_lock;
};

// Reference-counted base: created with one reference; the last ReleaseRef destroys the
// object and removes it from the tracked-allocation registry.
class CRefObject {
public:
    CRefObject() = default;
    virtual ~CRefObject() = default;
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;

    void AddRef();
    void ReleaseRef();
    int32_t RefCount();

private:
    CRWLock m_countLock;
    int32_t m_iCount = 1;
};

}  // namespace ns_Zantor

#endif
