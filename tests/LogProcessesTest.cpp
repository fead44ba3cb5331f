// Processes and threads writing one log folder at a small size limit: every line is found
// exactly once across the file and its archives (enough slots that none is overwritten), and
// no file passes the limit by more than the writers' unseen lines. Then what another local
// user may have put in a log folder (links, a FIFO), the modes of what the writer makes, and
// the open log closed on exec.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

constexpr int kMaxSize = 4096;

bool LogTo(const std::string& dir) { return QUORVA_SetLogToFile(3, dir.c_str(), kMaxSize, 2000) == 1; }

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

// A process checks the limit against the file's end as it last read it plus its own lines,
// and reads the end again every 32 lines: alone it passes the limit by one line at most,
// beside others by at most 32 lines of each.
void ExpectSizesWithinTheLimit(const std::string& dir, int procs) {
    uintmax_t largest = 0;
    size_t longest = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        largest = std::max(largest, fs::file_size(e.path()));
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) longest = std::max(longest, line.size() + 1);
    }
    const size_t lines = procs == 1 ? 1 : 32 * static_cast<size_t>(procs);
    EXPECT_LE(largest, kMaxSize + lines * longest) << "lines of " << longest << " bytes";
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
    ExpectSizesWithinTheLimit(dir, procs);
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

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Another local user's names in the folder a host passes: the log's own name, its lock's or an
// archive's a link (to a file of the victim's, or to where a file would be made) or a FIFO.
// No link is followed: the victim's file stays as it was and nothing is made elsewhere. A
// planted log name fails the call as a folder the log cannot be opened in does (the first row,
// a folder under the name), and the lines go nowhere.
TEST(LogPlantedNamesTest, NoLinkOrFifoUnderALogNameIsFollowed) {
    const std::string base = MakeDir();
    ASSERT_FALSE(base.empty());
    enum Planted { kFolder, kVictimLink, kDanglingLink, kFifo };
    const struct {
        const char* what;
        Planted planted;
        const char* name;  // in the host's folder
        bool opens;
        bool plantedWhileOpen;
        // 1: every line after the first rotates, through the lock, into slot 0 or 1, then back
        // to 0 by the wrap. Else no rotation: a rotation could move a link away unopened.
        int32_t iMaxSize = 1 << 20;
    } cases[] = {
        {"the log's name is a folder", kFolder, "quorvasdk.log", false, false},
        {"the log is a link to the victim's file", kVictimLink, "quorvasdk.log", false, false},
        {"the log is a dangling link", kDanglingLink, "quorvasdk.log", false, false},
        {"the log is a FIFO another user reads", kFifo, "quorvasdk.log", false, false},
        {"the log becomes a link to the victim's file while open", kVictimLink, "quorvasdk.log", true, true},
        {"the lock is a dangling link", kDanglingLink, "quorvasdk.log.lock", true, false, 1},
        {"an archive slot is a link to the victim's file", kVictimLink, "quorvasdk0.log", true, false, 1},
    };
    const std::string victimText = "the victim's own\n";
    // A victim's file and a name where a link would make one, fresh for each case.
    std::string victim;
    std::string elsewhere;
    // Plants the case's name; a descriptor to read what came through, or -1.
    auto plant = [&](Planted planted, const std::string& name) {
        switch (planted) {
            case kFolder:
                fs::create_directory(name);
                break;
            case kVictimLink:
            case kDanglingLink:
                EXPECT_EQ(::symlink((planted == kVictimLink ? victim : elsewhere).c_str(), name.c_str()), 0) << name;
                break;
            case kFifo:
                if (::mkfifo(name.c_str(), 0666) == 0) return ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
                break;
        }
        return -1;
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(row++);
        const std::string host = base + "/host" + n;
        ASSERT_TRUE(fs::create_directory(host));
        victim = base + "/victim" + n;
        elsewhere = base + "/made-through-a-link" + n;
        std::ofstream(victim) << victimText;
        ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
        const std::string planted = host + "/" + c.name;
        int reader = c.plantedWhileOpen ? -1 : plant(c.planted, planted);
        const int iSet = QUORVA_SetLogToFile(3, host.c_str(), c.iMaxSize, 2);
        if (c.opens) {
            EXPECT_EQ(iSet, 1);
        } else {
            EXPECT_EQ(iSet, 0);
            EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FAIL);
            EXPECT_EQ(QUORVA_SetLogPath(host.c_str()), 0);
            EXPECT_EQ(QUORVA_GetLastError(), 4294967295u);
        }
        ns_Zantor::WriteLog(ns_Zantor::LOG_LEVEL_ERR, "QuorvaSDK", 1, "planted", "first line");
        if (c.plantedWhileOpen) {
            fs::rename(planted, host + "/moved.log");
            reader = plant(c.planted, planted);
        }
        ns_Zantor::WriteLog(ns_Zantor::LOG_LEVEL_ERR, "QuorvaSDK", 1, "planted", "second line");
        ns_Zantor::WriteLog(ns_Zantor::LOG_LEVEL_ERR, "QuorvaSDK", 1, "planted", "third line");

        EXPECT_EQ(ReadAll(victim), victimText);
        EXPECT_EQ(ModeOf(victim), 0640u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
        if (reader >= 0) {
            char buf[256];
            EXPECT_LE(::read(reader, buf, sizeof(buf)), 0) << "lines came through the FIFO";
            ::close(reader);
        }
        // Which lines reached a plain file of the host's folder.
        std::string written;
        for (const auto& e : fs::directory_iterator(host)) {
            if (fs::is_regular_file(fs::symlink_status(e.path()))) written += ReadAll(e.path().string());
        }
        const bool bFirst = written.find("(planted) first line") != std::string::npos;
        const bool bLater = written.find("(planted) third line") != std::string::npos;
        EXPECT_EQ(bFirst, c.opens);
        EXPECT_EQ(bLater, c.opens && !c.plantedWhileOpen);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
}

// Under a permissive umask the folders and files the writer makes are its user's alone; a
// folder and a file that exist keep their modes (hosts own their folders).
TEST(LogPlantedNamesTest, MadeFoldersAndFilesAreTheOwnersAlone) {
    const std::string base = MakeDir();
    ASSERT_FALSE(base.empty());
    const mode_t oldMask = ::umask(0);

    const std::string made = base + "/made";
    ASSERT_EQ(QUORVA_SetLogToFile(3, made.c_str(), 1, 1), 1);
    ns_Zantor::WriteLog(ns_Zantor::LOG_LEVEL_ERR, "QuorvaSDK", 1, "f", "one");
    ns_Zantor::WriteLog(ns_Zantor::LOG_LEVEL_ERR, "QuorvaSDK", 1, "f", "two, after a rotation");
    EXPECT_EQ(ModeOf(made), 0700u);
    for (const char* name : {"quorvasdk.log", "quorvasdk0.log", "quorvasdk.log.lock"})
        EXPECT_EQ(ModeOf(made + "/" + name), 0600u) << name;
    // Removed while open: made again the same way.
    fs::remove_all(made);
    ns_Zantor::WriteLog(ns_Zantor::LOG_LEVEL_ERR, "QuorvaSDK", 1, "f", "three");
    EXPECT_EQ(ModeOf(made), 0700u);
    EXPECT_EQ(ModeOf(made + "/quorvasdk.log"), 0600u);

    const std::string own = base + "/own";
    ASSERT_EQ(::mkdir(own.c_str(), 0775), 0);
    std::ofstream(own + "/quorvasdk.log") << "the host's\n";
    ASSERT_EQ(::chmod((own + "/quorvasdk.log").c_str(), 0664), 0);
    ASSERT_EQ(QUORVA_SetLogToFile(3, own.c_str(), 1 << 20, 1), 1);
    ns_Zantor::WriteLog(ns_Zantor::LOG_LEVEL_ERR, "QuorvaSDK", 1, "f", "four");
    EXPECT_EQ(ModeOf(own), 0775u);
    EXPECT_EQ(ModeOf(own + "/quorvasdk.log"), 0664u);
    EXPECT_NE(ReadAll(own + "/quorvasdk.log").find("(f) four"), std::string::npos);

    ::umask(oldMask);
    std::error_code ec;
    fs::remove_all(base, ec);
}

// The open log is no descriptor of a program the host starts.
TEST(LogPlantedNamesTest, TheOpenLogIsClosedOnExec) {
    const std::string dir = MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(LogTo(dir));
    const std::string path = dir + "/quorvasdk.log";
    int found = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) != path) continue;
        ++found;
        const int fd = std::stoi(e.path().filename().string());
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
    }
    EXPECT_EQ(found, 1);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
