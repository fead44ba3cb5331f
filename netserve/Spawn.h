// The simulator's helper programs (ffmpeg, nginx) as children that never outlive it: each in
// a process group of its own, with the death signal SIGKILL, so a simulator that ends in any
// way (a signal, a crash, kill -9) takes them with it.
#ifndef QUORVA_CLOUDSIM_SPAWN_H
#define QUORVA_CLOUDSIM_SPAWN_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace cloudsim {

// Starts args[0] (a path) with args, stdin from /dev/null, stdout and stderr appended to
// `log`, no other descriptor of the simulator, an empty signal mask and the signals the
// simulator blocks or ignores at their defaults. -1 when it cannot be started (errno set).
pid_t SpawnChild(const std::vector<std::string>& args, const std::string& log);

// Waits up to timeoutMs for the child to exit and gives its wait status; a child still
// running then is ended (as EndChild) and -1 is given.
int WaitChild(pid_t pid, int timeoutMs);

// Ends a child and its process group: `signal` first, SIGKILL when it has not exited within
// graceMs; the child is reaped. A pid <= 0 is ignored.
void EndChild(pid_t pid, int signal, int graceMs = 0);

// True once the child has exited (it is reaped then).
bool ChildExited(pid_t pid);

}  // namespace cloudsim

#endif
