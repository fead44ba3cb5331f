// Windows: SRWLOCK queues new readers behind a waiting writer, so readers-first is built from
// a mutex and a condition variable: readers enter whenever no writer holds the lock, and a
// writer enters through the gate only when no reader is in.
#ifndef QUORVA_PLATFORM_RWLOCK_STATE_H
#define QUORVA_PLATFORM_RWLOCK_STATE_H

#include <condition_variable>
#include <mutex>

namespace ns_Zantor {
namespace platform {
struct RWLockState {
    std::mutex gate;
    std::condition_variable changed;
    int iReaders = 0;
    bool bWriter = false;
};
}  // namespace platform
}  // namespace ns_Zantor

#endif
