#include "rwlock.h"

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

}  // namespace ns_Zantor
