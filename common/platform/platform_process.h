// What the log writer asks of the process: where its executable is, which thread runs, the time.
#ifndef QUORVA_PLATFORM_PROCESS_H
#define QUORVA_PLATFORM_PROCESS_H

#include <ctime>
#include <string>

namespace ns_Zantor {
namespace platform {

// UTF-8 path of the running executable; empty when it cannot be told.
std::string ExecutablePath();
// The system's id of the calling thread (asked once per thread).
long CurrentThreadId();
// Local wall-clock time and its milliseconds.
void LocalTimeNow(struct tm& tmNow, int& iMillis);

}  // namespace platform
}  // namespace ns_Zantor

#endif
