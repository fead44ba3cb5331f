#include "platform_sync.h"

namespace ns_Zantor {
namespace platform {

// The mutex and condition variable lock without failing here (no error is reported for them
// but a system_error, which the callers' contract has no room for).
bool RWLockInit(RWLockState&) { return true; }

void RWLockDestroy(RWLockState& st) {
    std::unique_lock<std::mutex> lock(st.gate);
    st.changed.wait(lock, [&] { return !st.bWriter && st.iReaders == 0; });
}

bool RWLockShared(RWLockState& st) {
    std::unique_lock<std::mutex> lock(st.gate);
    // A waiting writer does not hold readers back: only a writer inside does.
    st.changed.wait(lock, [&] { return !st.bWriter; });
    ++st.iReaders;
    return true;
}

void RWUnlockShared(RWLockState& st) {
    std::lock_guard<std::mutex> lock(st.gate);
    if (--st.iReaders == 0) st.changed.notify_all();
}

bool RWLockExclusive(RWLockState& st) {
    std::unique_lock<std::mutex> lock(st.gate);
    st.changed.wait(lock, [&] { return !st.bWriter && st.iReaders == 0; });
    st.bWriter = true;
    return true;
}

void RWUnlockExclusive(RWLockState& st) {
    std::lock_guard<std::mutex> lock(st.gate);
    st.bWriter = false;
    st.changed.notify_all();
}

}  // namespace platform
}  // namespace ns_Zantor
