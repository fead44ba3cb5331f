// Processes and threads writing one log folder at a small size limit: every line is found
// exactly once across the file and its archives (enough slots that none is overwritten).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaSDK.h"
#include "log.h"

namespace fs = std::filesystem;

namespace {

constexpr int kThreads = 8;
constexpr int kLines = 400;

bool LogTo(const std::string& dir) { return QUORVA_SetLogToFile(3, dir.c_str(), 4096, 2000) == 1; }

// kThreads threads of kLines lines each, tagged with proc.
void WriteLines(int proc) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([proc, t] {
            for (int i = 0; i < kLines; ++i)
                ns_Zantor::WriteLog(ns_Zantor::LOG_LEVEL_INF, "QuorvaSDK", 1, "worker", "p=%d t=%d i=%d", proc, t, i);
        });
    }
    for (auto& th : threads) th.join();
}

// A child process: the log in dir at 4 KiB unless inherited, then its lines.
[[noreturn]] void WriteFromChild(const std::string& dir, int proc) {
    if (!dir.empty() && !LogTo(dir)) std::_Exit(2);
    WriteLines(proc);
    std::_Exit(0);
}

std::string MakeDir() {
    char tmpl[] = "/tmp/quorva_logproc_XXXXXX";
    return ::mkdtemp(tmpl) != nullptr ? std::string(tmpl) : std::string();
}

void WaitFor(const std::vector<pid_t>& children) {
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// How often each "p=.. t=.. i=.." line occurs across every file of the folder.
std::map<std::string, int> CountLines(const std::string& dir) {
    std::map<std::string, int> seen;
    const std::regex body(R"(\(worker\) (p=\d+ t=\d+ i=\d+)$)");
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_search(line, m, body)) ++seen[m[1]];
        }
    }
    return seen;
}

// Each of procs processes wrote its lines: none missing, none twice.
void ExpectEveryLineOnce(const std::string& dir, int procs) {
    const auto seen = CountLines(dir);
    size_t missing = 0;
    size_t repeated = 0;
    for (int p = 0; p < procs; ++p) {
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kLines; ++i) {
                const auto it =
                    seen.find("p=" + std::to_string(p) + " t=" + std::to_string(t) + " i=" + std::to_string(i));
                if (it == seen.end()) {
                    ++missing;
                } else if (it->second != 1) {
                    ++repeated;
                }
            }
        }
    }
    EXPECT_EQ(missing, 0u) << "of " << procs * kThreads * kLines;
    EXPECT_EQ(repeated, 0u);
    EXPECT_GT(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 10) << "too few rotations";
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(LogProcessesTest, EveryLineOfEveryProcessIsFoundExactlyOnce) {
    for (int procs : {1, 2, 3}) {
        SCOPED_TRACE("processes: " + std::to_string(procs));
        const std::string dir = MakeDir();
        ASSERT_FALSE(dir.empty());
        std::vector<pid_t> children;
        for (int p = 0; p < procs; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) WriteFromChild(dir, p);
            children.push_back(pid);
        }
        WaitFor(children);
        ExpectEveryLineOnce(dir, procs);
    }
}

// Children forked from a process that writes the log go on with the writer they inherit,
// beside their parent.
TEST(LogProcessesTest, ForkedChildrenShareTheFolderWithTheirParent) {
    const std::string dir = MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(LogTo(dir));
    ns_Zantor::WriteLog(ns_Zantor::LOG_LEVEL_INF, "QuorvaSDK", 1, "parent", "before the children");
    std::vector<pid_t> children;
    for (int p = 1; p <= 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) WriteFromChild("", p);
        children.push_back(pid);
    }
    WriteLines(0);
    WaitFor(children);
    ExpectEveryLineOnce(dir, 3);
}

}  // namespace
