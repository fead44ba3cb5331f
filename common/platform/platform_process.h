// What the log writer asks of the process: where its executable is, which thread runs, the time.
#ifndef QUORVA_PLATFORM_PROCESS_H
#define QUORVA_PLATFORM_PROCESS_H

#include <cstdint>
#include <ctime>
#include <string>

namespace ns_Zantor {
namespace platform {

// UTF-8 path of the running executable; empty when it cannot be told.
std::string ExecutablePath();
// The system's id of the calling thread (asked once per thread).
long CurrentThreadId();
// The wall clock: seconds since 1970 and the milliseconds within the second.
void WallClock(int64_t& llSec, int& iMillis);
// Local time of such a second.
void LocalTime(int64_t llSec, struct tm& tmOut);

}  // namespace platform
}  // namespace ns_Zantor

#endif
