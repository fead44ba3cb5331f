// What the log writer and the https settings ask of the process: where its executable is,
// which thread runs, the time, the environment.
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
// An environment variable's value in UTF-8 (Windows: read as UTF-16, never in the ANSI code
// page); empty when it is not set.
std::string EnvironmentValue(const char* pszName);

}  // namespace platform
}  // namespace ns_Zantor

#endif
