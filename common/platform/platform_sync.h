// The readers-first rwlock the common layer builds on (its state from the chosen folder's
// rwlock_state.h).
#ifndef QUORVA_PLATFORM_SYNC_H
#define QUORVA_PLATFORM_SYNC_H

#include "rwlock_state.h"

namespace ns_Zantor {
namespace platform {

// Readers-first rwlock over RWLockState. Init false when the lock cannot be made; the other
// calls are made only on a lock whose Init succeeded. False from a lock call means the wait failed.
bool RWLockInit(RWLockState& st);
void RWLockDestroy(RWLockState& st);
bool RWLockShared(RWLockState& st);
void RWUnlockShared(RWLockState& st);
bool RWLockExclusive(RWLockState& st);
void RWUnlockExclusive(RWLockState& st);

}  // namespace platform
}  // namespace ns_Zantor

#endif
