// Linux: glibc's rwlock with reader preference.
#ifndef QUORVA_PLATFORM_RWLOCK_STATE_H
#define QUORVA_PLATFORM_RWLOCK_STATE_H

#include <pthread.h>

namespace ns_Zantor {
namespace platform {
struct RWLockState {
    pthread_rwlock_t lock;
};
}  // namespace platform
}  // namespace ns_Zantor

#endif
