// The simulator as the GoogleTest helper starts it (QuorvaCloudSim.h over QuorvaSpawn.h): it
// never outlives the test program, lives as long as the program does whichever thread
// started it, and is found on PATH.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "CloudSimProcess.h"

namespace simtest {
namespace {

using quorva::cloudsim::Process;

std::vector<std::string> SampleArgs() { return {"--fixture", SampleFixture()}; }

// The child's wait status once it has exited, or -1 (the child then killed and reaped) when
// it has not within timeoutMs.
int WaitUpTo(pid_t pid, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

TEST(ProcessSimTest, TheSimulatorDiesWithTheProgramThatStartedIt) {
    // The simulator, orphaned, comes to this process, which can then wait for it.
    // (qemu-user, which runs the arm64 suite, does not take the call.)
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) GTEST_SKIP() << "no child subreaper here: " << std::strerror(errno);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {  // a host's test program, killed while its simulator runs
        Process sim(SampleArgs(), QUORVA_CLOUDSIM_BINARY);
        const pid_t pid = sim.running() ? sim.pid() : -1;
        if (::write(report[1], &pid, sizeof(pid)) != sizeof(pid)) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t sim = -1;
    const ssize_t got = ::read(report[0], &sim, sizeof(sim));
    ::close(report[0]);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof(sim)));
    ASSERT_GT(sim, 0);
    EXPECT_EQ(::getpgid(sim), sim) << "the simulator has no process group of its own";
    ::kill(host, SIGKILL);
    ASSERT_EQ(::waitpid(host, nullptr, 0), host);
    const int status = WaitUpTo(sim, 10000);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the simulator outlived the program that started it: " << status;
}

// The death signal follows the thread that forks: a simulator started from a thread that ends
// goes on running, and stops cleanly when asked.
TEST(ProcessSimTest, TheSimulatorOutlivesTheThreadThatStartedIt) {
    std::unique_ptr<Process> sim;
    std::thread([&sim] { sim.reset(new Process(SampleArgs(), QUORVA_CLOUDSIM_BINARY)); }).join();
    ASSERT_TRUE(sim->running()) << sim->error();
    EXPECT_EQ(sim->admin("GET", "/_sim/info").status, 200);
    const int status = sim->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A copy of the test program made by fork (a death test, a host's own child process) starts
// a simulator of its own, though the program's spawning thread did not come along.
TEST(ProcessSimTest, AForkedTestProgramStartsItsOwn) {
    Process first(SampleArgs(), QUORVA_CLOUDSIM_BINARY);
    ASSERT_TRUE(first.running()) << first.error();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Process second(SampleArgs(), QUORVA_CLOUDSIM_BINARY);
        const bool served = second.running() && second.admin("GET", "/_sim/info").status == 200;
        const int status = second.stop();
        ::_exit(served && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
    }
    const int status = WaitUpTo(child, 30000);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(first.admin("GET", "/_sim/info").status, 200);
}

TEST(ProcessSimTest, TheProgramIsFoundOnPathOrTheStartSaysWhyNot) {
    const std::string binary = QUORVA_CLOUDSIM_BINARY;
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath != nullptr ? oldPath : "";
    ::setenv("PATH", ("/nonexistent:" + binary.substr(0, binary.rfind('/')) + ":/usr/bin").c_str(), 1);
    Process onPath(SampleArgs(), binary.substr(binary.rfind('/') + 1));
    EXPECT_TRUE(onPath.running()) << onPath.error();
    for (const std::string program : {"quorva-cloudsim-nonexistent", "/nonexistent/quorva-cloudsim"}) {
        Process missing(SampleArgs(), program);
        EXPECT_FALSE(missing.running());
        EXPECT_EQ(missing.error(), "cannot start " + program + ": No such file or directory");
    }
    ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace simtest
