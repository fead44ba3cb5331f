/*
 * Starts child processes from one long-lived thread, and waits for, polls or ends them from
 * whatever thread calls. SpawnChild queues a job and sleeps until the spawner thread has run
 * ForkExec and filled in a pid or an error. A close-on-exec pipe between parent and child carries
 * the outcome of exec, so a failure in the child comes back as a plain -1 with errno. The waiting
 * and ending calls all go through Reap, which also counts a child that was already reaped as
 * exited.
 */
#include "Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

extern char** environ;

namespace cloudsim {

namespace {

constexpr int kPollMs = 5;

// The child's errno to the parent, which reads end of file instead once exec worked.
[[noreturn]] void ReportAndExit(int report) {
    // Copied first: an interrupted write sets errno itself, and the retry must still send the
    // original value.
    const int e = errno;
    while (::write(report, &e, sizeof(e)) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// In the child, between fork and exec: async-signal-safe calls only. `report` is the
// close-on-exec pipe to the parent.
[[noreturn]] void BecomeChild(char* const* argv, const char* log, int report, pid_t parent, int maxFd) {
    // The death signal follows the thread that forked: the spawner thread lives as long as
    // the simulator. A parent gone already would never send it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ReportAndExit(report);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);  // a terminal's Ctrl-C reaches the simulator, which ends its children itself
    // The loop below overwrites 0, 1 and 2, so the pipe is first copied to 3 or higher, out of its
    // reach.
    const int err = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (err < 0) ReportAndExit(report);
    report = err;
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) ReportAndExit(report);
    // dup2 onto itself would keep close-on-exec: such a descriptor drops the flag instead.
    const int moves[3][2] = {{in, 0}, {out, 1}, {out, 2}};
    // stdin is moved first for a reason. If 0, 1 and 2 were free, the pipe took 0 and 1, its copy
    // 3, /dev/null 2 and the log 4: descriptor 2 must reach 0 before the log replaces it.
    for (const auto& move : moves) {
        if (move[0] == move[1] ? ::fcntl(move[1], F_SETFD, 0) != 0 : ::dup2(move[0], move[1]) < 0)
            ReportAndExit(report);
    }
    // With the pipe at 3, everything from 4 up can be closed in one sweep. dup3 keeps
    // close-on-exec; without it the parent would see no end of file while the started program
    // runs.
    if (report != 3) {
        if (::dup3(report, 3, O_CLOEXEC) < 0) ReportAndExit(report);
        report = 3;
    }
    if (::close_range(4, ~0U, 0) != 0) {
        for (int fd = 4; fd < maxFd; ++fd) ::close(fd);
    }
    // A signal mask and ignored signals survive exec, unlike handlers, so both are reset here.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    ::execve(argv[0], argv, environ);
    ReportAndExit(report);
}

// Returns only once the child has run exec or reported why it could not.
pid_t ForkExec(const std::vector<std::string>& args, const std::string& log) {
    if (args.empty()) {
        errno = EINVAL;
        return -1;
    }
    // Built before the fork: allocating in the child could deadlock on a heap lock that another
    // thread held at that moment.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    rlimit files{};
    const int maxFd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                          ? static_cast<int>(files.rlim_cur)
                          : 65536;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) BecomeChild(argv.data(), log.c_str(), report[1], parent, maxFd);
    // Saved before close and setpgid can change it. The parent's write end must be closed before
    // the read below, or end of file would never come.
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
    // An errno arrived, so the child is exiting with 127. It is reaped here because the caller
    // gets no pid to do it with.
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

    pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
        // The job lives on this stack frame and the queue holds its address, so the wait may end
        // only when run() has set this job's own flag.
        Job job{&args, &log};
        std::unique_lock<std::mutex> lock(m_mutex);
        m_jobs.push_back(&job);
        m_changed.notify_all();
        m_changed.wait(lock, [&job] { return job.done; });
        // errno is per thread, so the spawner's value travels in the job.
        errno = job.error;
        return job.pid;
    }

private:
    struct Job {
        const std::vector<std::string>* args;
        const std::string* log;
        pid_t pid = -1;
        int error = 0;
        bool done = false;
    };

    Spawner() {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_jobs.empty(); });
            Job* job = m_jobs.front();
            m_jobs.pop_front();
            // Unlocked during the fork, so that other callers can queue meanwhile; jobs run one at
            // a time in order of arrival.
            lock.unlock();
            const pid_t pid = ForkExec(*job->args, *job->log);
            const int error = errno;
            lock.lock();
            job->pid = pid;
            job->error = pid > 0 ? 0 : error;
            job->done = true;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job*> m_jobs;
};

bool Reap(pid_t pid, int* status, bool wait) {
    pid_t got = 0;
    while ((got = ::waitpid(pid, status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    // On ECHILD the child is gone but status is not written.
    return got == pid || (got < 0 && errno == ECHILD);
}

}  // namespace

pid_t SpawnChild(const std::vector<std::string>& args, const std::string& log) {
    return Spawner::instance().spawn(args, log);
}

int WaitChild(pid_t pid, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // The child is checked before the clock, so a timeoutMs of 0 still collects one that has
    // already exited.
    while (!Reap(pid, &status, false)) {
        if (std::chrono::steady_clock::now() >= until) {
            EndChild(pid, SIGKILL);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return status;
}

void EndChild(pid_t pid, int signal, int graceMs) {
    if (pid <= 0) return;
    // A negative pid signals the whole group, including processes the child started; the single
    // pid is the fallback when that fails.
    if (::kill(-pid, signal) != 0) ::kill(pid, signal);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (graceMs > 0 && std::chrono::steady_clock::now() < until) {
        if (Reap(pid, nullptr, false)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // With graceMs 0 this follows the first signal directly. The Reap after it blocks until the
    // child is collected.
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
    Reap(pid, nullptr, true);
}

// The exit status is dropped here, so a later WaitChild cannot report it.
bool ChildExited(pid_t pid) { return Reap(pid, nullptr, false); }

}  // namespace cloudsim
