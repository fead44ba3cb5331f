// Synchronisation the common layer builds on: the state of the readers-first rwlock (from the
// chosen folder's rwlock_state.h) and a 32-bit word a thread sleeps on until another wakes it.
#ifndef QUORVA_PLATFORM_SYNC_H
#define QUORVA_PLATFORM_SYNC_H

#include <atomic>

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

// Sleeps while the word holds `expected` (may return early); wakes one sleeper of the word.
void WaitOnWord(std::atomic<int>& word, int expected);
void WakeOneOnWord(std::atomic<int>& word);

}  // namespace platform
}  // namespace ns_Zantor

#endif
