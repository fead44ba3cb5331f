// QuorvaSpawn.h: child processes that never outlive the process that starts them, header
// only (Linux). quorva-cloudsim starts its helper programs (ffmpeg, nginx) with it, and
// QuorvaCloudSim.h the simulator itself; it is installed beside QuorvaCloudSim.h.
//
// Each child runs in a process group of its own with the death signal SIGKILL, so a parent
// that ends in any way (a signal, a crash, kill -9) takes its children with it, and a
// terminal's Ctrl-C reaches the parent only, which ends its children itself.
#ifndef QUORVA_SPAWN_H
#define QUORVA_SPAWN_H

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorva {

// Where a child's output goes. Its stdin is /dev/null, and it keeps no other descriptor.
struct SpawnOutput {
    int out = -1;     // a descriptor of the parent's that becomes the child's stdout
    std::string log;  // a file stdout (when `out` is not given) and stderr are appended to
};                    // neither: the parent's own stdout and stderr

// The program a name stands for: the name itself when it holds a '/', else the first
// executable of that name in PATH's folders (without PATH: /usr/bin and /bin); "" when none.
inline std::string FindOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t from = 0; from < dirs.size();) {
        size_t end = dirs.find(':', from);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(from, end - from) + "/" + program;
        if (end > from && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = end + 1;
    }
    return "";
}

namespace spawn_detail {

constexpr int kPollMs = 5;

// The child's errno to the parent, which reads end of file instead once exec worked.
[[noreturn]] inline void ReportAndExit(int report) {
    const int e = errno;
    while (::write(report, &e, sizeof(e)) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// What the child needs, made before the fork.
struct Plan {
    const char* program;
    char* const* argv;
    const char* log;  // null: none
    int out;
    int report;  // the close-on-exec pipe to the parent
    pid_t parent;
    int maxFd;
};

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] inline void BecomeChild(const Plan& plan) {
    int report = plan.report;
    // The death signal follows the thread that forked: the spawner thread lives as long as
    // the process. A parent gone already would never send it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ReportAndExit(report);
    if (::getppid() != plan.parent) ::_exit(127);
    ::setpgid(0, 0);
    // The report pipe and the caller's descriptor above 2, where placing 0, 1 and 2 cannot
    // overwrite them.
    report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (report < 0) ReportAndExit(plan.report);
    int out = plan.out >= 0 ? ::fcntl(plan.out, F_DUPFD_CLOEXEC, 3) : -1;
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = plan.log != nullptr ? ::open(plan.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    if (in < 0 || (plan.out >= 0 && out < 0) || (plan.log != nullptr && log < 0)) ReportAndExit(report);
    if (out < 0) out = log;
    // dup2 onto itself would keep close-on-exec: such a descriptor drops the flag instead.
    // A stream given nothing stays the parent's.
    const int moves[3][2] = {{in, 0}, {out, 1}, {log, 2}};
    for (const auto& move : moves) {
        if (move[0] < 0) continue;
        if (move[0] == move[1] ? ::fcntl(move[1], F_SETFD, 0) != 0 : ::dup2(move[0], move[1]) < 0)
            ReportAndExit(report);
    }
    if (report != 3) {
        if (::dup3(report, 3, O_CLOEXEC) < 0) ReportAndExit(report);
        report = 3;
    }
    if (::close_range(4, ~0U, 0) != 0) {
        for (int fd = 4; fd < plan.maxFd; ++fd) ::close(fd);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    ::execve(plan.program, plan.argv, environ);
    ReportAndExit(report);
}

inline pid_t ForkExec(const std::vector<std::string>& args, const SpawnOutput& output) {
    if (args.empty()) {
        errno = EINVAL;
        return -1;
    }
    const std::string program = FindOnPath(args[0]);
    if (program.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    rlimit files{};
    const int maxFd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                          ? static_cast<int>(files.rlim_cur)
                          : 65536;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    Plan plan{};
    plan.program = program.c_str();
    plan.argv = argv.data();
    plan.log = output.log.empty() ? nullptr : output.log.c_str();
    plan.out = output.out;
    plan.report = report[1];
    plan.parent = ::getpid();
    plan.maxFd = maxFd;
    const pid_t pid = ::fork();
    if (pid == 0) BecomeChild(plan);
    const int forkErrno = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        errno = forkErrno;
        return -1;
    }
    ::setpgid(pid, pid);  // either side may come first
    int childErrno = 0;
    ssize_t n = 0;
    while ((n = ::read(report[0], &childErrno, sizeof(childErrno))) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n <= 0) return pid;  // exec worked
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = childErrno;
    return -1;
}

// Every fork happens on this one thread, which never ends: see BecomeChild.
class Spawner {
public:
    static Spawner& instance() {
        static Spawner* const spawner = new Spawner();  // never destroyed: its thread runs to the end
        return *spawner;
    }

    pid_t spawn(const std::vector<std::string>& args, const SpawnOutput& output) {
        // A copy of the process made by fork has no spawner thread: it forks on the calling
        // thread, whose end is then the children's.
        if (::getpid() != m_owner) return ForkExec(args, output);
        Job job;
        job.args = &args;
        job.output = &output;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_jobs.push_back(&job);
        m_changed.notify_all();
        m_changed.wait(lock, [&job] { return job.done; });
        errno = job.error;
        return job.pid;
    }

private:
    struct Job {
        const std::vector<std::string>* args = nullptr;
        const SpawnOutput* output = nullptr;
        pid_t pid = -1;
        int error = 0;
        bool done = false;
    };

    Spawner() : m_owner(::getpid()) {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_jobs.empty(); });
            Job* job = m_jobs.front();
            m_jobs.pop_front();
            lock.unlock();
            const pid_t pid = ForkExec(*job->args, *job->output);
            const int error = errno;
            lock.lock();
            job->pid = pid;
            job->error = pid > 0 ? 0 : error;
            job->done = true;
            m_changed.notify_all();
        }
    }

    const pid_t m_owner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job*> m_jobs;
};

inline bool Reap(pid_t pid, int* status, bool wait) {
    pid_t got = 0;
    while ((got = ::waitpid(pid, status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    return got == pid || (got < 0 && errno == ECHILD);
}

}  // namespace spawn_detail

// Starts args[0] (a path, or a name FindOnPath finds) with args, output as given, an empty
// signal mask and SIGPIPE, SIGINT, SIGTERM and SIGHUP at their defaults. -1 when it cannot be
// started (errno set).
inline pid_t SpawnChild(const std::vector<std::string>& args, const SpawnOutput& output) {
    return spawn_detail::Spawner::instance().spawn(args, output);
}

// The same with stdout and stderr appended to `log`.
inline pid_t SpawnChild(const std::vector<std::string>& args, const std::string& log) {
    SpawnOutput output;
    output.log = log;
    return SpawnChild(args, output);
}

// Ends a child and its process group: `signal` first, SIGKILL when it has not exited within
// graceMs; the child is reaped. Gives its wait status (-1: none, and for a pid <= 0, which
// is ignored).
inline int EndChild(pid_t pid, int signal, int graceMs = 0) {
    if (pid <= 0) return -1;
    if (::kill(-pid, signal) != 0) ::kill(pid, signal);
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (graceMs > 0 && std::chrono::steady_clock::now() < until) {
        if (spawn_detail::Reap(pid, &status, false)) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(spawn_detail::kPollMs));
    }
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
    spawn_detail::Reap(pid, &status, true);
    return status;
}

// Waits up to timeoutMs for the child to exit and gives its wait status; a child still
// running then is ended (as EndChild) and -1 is given.
inline int WaitChild(pid_t pid, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (!spawn_detail::Reap(pid, &status, false)) {
        if (std::chrono::steady_clock::now() >= until) {
            EndChild(pid, SIGKILL);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(spawn_detail::kPollMs));
    }
    return status;
}

// True once the child has exited (it is reaped then).
inline bool ChildExited(pid_t pid) { return spawn_detail::Reap(pid, nullptr, false); }

}  // namespace quorva

#endif
