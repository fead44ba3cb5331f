#include "platform_sync.h"

namespace ns_Zantor {
namespace platform {

bool RWLockInit(RWLockState& st) {
    pthread_rwlockattr_t attr;
    if (pthread_rwlockattr_init(&attr) != 0) return false;
    // Readers first: an exclusive request waits while any reader holds the lock.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_READER_NP);
    const bool bValid = pthread_rwlock_init(&st.lock, &attr) == 0;
    pthread_rwlockattr_destroy(&attr);
    return bValid;
}

void RWLockDestroy(RWLockState& st) {
    pthread_rwlock_wrlock(&st.lock);
    pthread_rwlock_unlock(&st.lock);
    pthread_rwlock_destroy(&st.lock);
}

bool RWLockShared(RWLockState& st) { return pthread_rwlock_rdlock(&st.lock) == 0; }
void RWUnlockShared(RWLockState& st) { pthread_rwlock_unlock(&st.lock); }
bool RWLockExclusive(RWLockState& st) { return pthread_rwlock_wrlock(&st.lock) == 0; }
void RWUnlockExclusive(RWLockState& st) { pthread_rwlock_unlock(&st.lock); }

}  // namespace platform
}  // namespace ns_Zantor
