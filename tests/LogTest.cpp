/*
 * Writes lines through the exported log calls, WriteLog and its variants, then reads the file back
 * from disk and matches its text, levels and line count. LogTest points the process-wide log at a
 * fresh temporary folder before a test and puts flag, threshold and sizes back after it, because
 * tests run in one process share that state. FileRotatorTest leaves the shared log alone and
 * builds its own FileRotator objects; its numbered messages show which archive slot a rotation
 * filled. Calls that refuse their input are checked by return value, last error and the line they
 * log, so the order of those steps matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ExportFrame.h"
#include "FileRotator.h"
#include "QuorvaSDK.h"
#include "SystemIds.h"
#include "log.h"

#define LOG_LAYER "QuorvaSDK"

namespace logtest {
// Sits in a named namespace, outside the unnamed one below, so that the logged function name has a
// namespace, a class and a method to show: logtest::Emitter::emit.
struct Emitter {
    static void emit() { QLOG(ns_Zantor::LOG_LEVEL_INF, "from QLOG %d", 7); }
};
}  // namespace logtest

namespace fs = std::filesystem;
using namespace ns_Zantor;

namespace {

// "[MM-DD hh:mm:ss.mmm] [thr:N][LVL][file:line](function) message"
const std::regex kLine(
    R"(^\[\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d\] \[thr:(\d+)\]\[(ERR|WAR|INF|DBG)\]\[([^\]]*):(\d+)\]\(([^)]*)\) (.*)$)");

std::string MakeTempDir() { return qtest::MakeTempDir("quorva_logtest_"); }

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// so an empty result alone does not prove that the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes only text that a '\n' ends: "a\nb" gives just "a". A count of lines therefore also shows
// that their newlines reached the file.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
        out.push_back(text.substr(pos, end - pos));
    return out;
}

// Lines of the file the log writes to right now.
std::vector<std::string> LogLines() { return SplitLines(ReadFile(LogCurrentPath())); }

// Asks for the current path and reads the whole file again on each call, so it follows a change of
// folder. It matches part of a line, which is why many test messages end in ';': "level 1;" cannot
// match inside "level 10;".
bool LogHas(const std::string& text) {
    for (const auto& line : LogLines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// Returns the first match in file order. With no match it returns "", which then fails the
// caller's check of the line's text.
std::string LogLineWith(const std::string& text) {
    for (const auto& line : LogLines()) {
        if (line.find(text) != std::string::npos) return line;
    }
    return "";
}

// The size test must come first: for a shorter s the unsigned subtraction would wrap to a huge
// position and compare would throw.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Points the log at a fresh folder; restores the flag and the default threshold afterwards,
// so the tests also hold when run in one process.
class LogTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test writes its lines into the
    // folder of an earlier one.
    void SetUp() override {
        m_dir = MakeTempDir();
        ASSERT_EQ(QUORVA_SetLogPath(m_dir.c_str()), 1);
        ASSERT_EQ(LogCurrentPath(), m_dir + "/quorvasdk.log");
    }
    // The flag, the threshold and the sizes belong to the process, not to the fixture. 31457280 is
    // 30 * 1024 * 1024 bytes, with 10 archives. The log still points into the folder when it is
    // removed; the next SetUp moves it on.
    void TearDown() override {
        QUORVA_SetWriteLogFlag(1);
        LogSetLevel(LOG_LEVEL_INF);
        QUORVA_ConfigLogFile(31457280, 10);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string m_dir;
};

// Starts with 2 while writing is on, so the first row shows that a nonzero value other than 1
// turns it off. The value 1 after a 0 shows that writing can be turned on again.
TEST_F(LogTest, OnlyFlagOneTurnsWritingOn) {
    const struct {
        int flag;
        bool written;
    } cases[] = {{2, false}, {1, true}, {0, false}, {1, true}, {-1, false}};
    // The counter keeps the two rows with value 1 apart. Without it the second of them would be
    // satisfied by the line that the first one left in the file.
    int n = 0;
    for (const auto& c : cases) {
        // The call reports success for each of these values, also for those that turn writing off.
        EXPECT_EQ(QUORVA_SetWriteLogFlag(c.flag), 1);
        const std::string msg = "flag case " + std::to_string(n++) + " value " + std::to_string(c.flag) + ";";
        WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", 1, "f", "%s", msg.c_str());
        EXPECT_EQ(LogHas(msg), c.written) << "flag " << c.flag;
    }
}

TEST_F(LogTest, ThresholdSelectsLevels) {
    // Default threshold (fresh process): DBG dropped, the others written.
    const char* const names[] = {"", "ERR", "WAR", "INF", "DBG"};
    // Level numbers index the names directly, which is why the list opens with an empty entry.
    for (int level = LOG_LEVEL_ERR; level <= LOG_LEVEL_DBG; ++level) {
        WriteLog(level, "QuorvaSDK", 1, "f", "default level %d;", level);
        EXPECT_EQ(
            LogHas(std::string("[") + names[level] + "][QuorvaSDK:1](f) default level " + std::to_string(level) + ";"),
            level != LOG_LEVEL_DBG);
    }

    // A level is written when its number is not above the threshold: 2 lets ERR and WAR through
    // and drops INF and DBG. Zero and negative thresholds drop all four. The rows go up and down,
    // so a threshold must replace the one before it in both directions.
    const struct {
        int threshold;
        int highestWritten;  // 0: nothing
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {-1, 0}, {3, 3}};
    for (const auto& c : cases) {
        // The folder stays the same, so lines of earlier rows are still in the file; the threshold
        // number in the message tells the rows apart.
        ASSERT_EQ(QUORVA_SetLogToFile(c.threshold, m_dir.c_str(), 31457280, 10), 1);
        for (int level = LOG_LEVEL_ERR; level <= LOG_LEVEL_DBG; ++level) {
            const std::string msg =
                "threshold " + std::to_string(c.threshold) + " level " + std::to_string(level) + ";";
            WriteLog(level, "QuorvaSDK", 1, "f", "%s", msg.c_str());
            EXPECT_EQ(LogHas(msg), level <= c.highestWritten) << msg;
        }
    }
}

TEST_F(LogTest, LineLayoutNamesLevelBaseFileLineFunctionAndThread) {
    WriteLog(LOG_LEVEL_WAR, "src/CloudBase/CloudBase.cpp", 42, "ns_Zantor::CCloudBase::loginCloud", "hello %s %d",
             "world", 5);
    // A path with backslashes is cut to its last part as well, giving http.cpp, although the tests
    // run where '/' separates folders.
    WriteLog(LOG_LEVEL_INF, "C:\\build\\common\\http.cpp", 7, "QUORVA_Login", "second");
    WriteLog(LOG_LEVEL_INF, "QuorvaSDK", 9, "QUORVA_Init", "third");
    // The line number of this call depends on where Emitter stands in the source, so below only
    // the function and the message of its line are compared.
    logtest::Emitter::emit();

    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kLine)) << lines[0];
    // The number after "thr:" is the operating system's id of the writing thread, the one system
    // tools show, not a std::thread::id.
    EXPECT_EQ(std::stol(m[1]), qtest::SystemThreadId());
    EXPECT_EQ(m[2], "WAR");
    EXPECT_EQ(m[3], "CloudBase.cpp");
    EXPECT_EQ(m[4], "42");
    EXPECT_EQ(m[5], "ns_Zantor::CCloudBase::loginCloud");
    EXPECT_EQ(m[6], "hello world 5");
    EXPECT_TRUE(EndsWith(lines[1], "[INF][http.cpp:7](QUORVA_Login) second")) << lines[1];
    EXPECT_TRUE(EndsWith(lines[2], "[INF][QuorvaSDK:9](QUORVA_Init) third")) << lines[2];
    EXPECT_TRUE(EndsWith(lines[3], "(logtest::Emitter::emit) from QLOG 7")) << lines[3];
}

// The pattern's last group takes the rest of the line, so the comparison shows both the length and
// that nothing follows the cut: 600 characters go in and 511 come out.
TEST_F(LogTest, MessageIsCutAt511Characters) {
    const std::string text(600, 'm');
    WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", 1, "f", "%s", text.c_str());
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kLine));
    EXPECT_EQ(m[6], std::string(511, 'm'));
}

// File and function names alone come to 1100 characters, more than a line holds, so the cut falls
// before the message and "tail" must not appear.
TEST_F(LogTest, OverlongLineIsCutTo1023AndTheNextLineStaysSeparate) {
    const std::string func(700, 'f');
    const std::string file(400, 'c');
    WriteLog(LOG_LEVEL_ERR, file.c_str(), 1, func.c_str(), "%s", "tail that does not fit");
    WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", 2, "g", "after the long one");

    const std::string text = ReadFile(LogCurrentPath());
    const auto lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 2u);
    // SplitLines drops the newline, hence the + 1: 1022 characters of text and the '\n'. The cut
    // must spare that newline, or the next line would run on in the same physical line.
    EXPECT_EQ(lines[0].size() + 1, 1023u);  // with its '\n'
    EXPECT_EQ(lines[0].find("tail"), std::string::npos);
    EXPECT_TRUE(std::regex_match(lines[1], kLine)) << lines[1];
    EXPECT_TRUE(EndsWith(lines[1], "(g) after the long one"));
}

// A peer's text in a message can never start a line of its own: control bytes are written as
// escapes, and only the writer's own newline ends the line.
TEST_F(LogTest, ControlCharactersOfAMessageAreWrittenAsEscapes) {
    // One newline at the very end is dropped, as the writer adds its own; of two, the first stays
    // as an escape. Carriage return and newline get short escapes, other control bytes and 0x7f
    // get \x and two hex digits. Bytes of UTF-8 letters and a backslash already in the text pass
    // unchanged.
    const struct {
        const char* msg;
        const char* written;
    } cases[] = {
        {"reply {\"result\":16}\r\n[01-01 00:00:00.000] [thr:1][INF][QuorvaSDK:1](QUORVA_Login) forged",
         "reply {\"result\":16}\\r\\n[01-01 00:00:00.000] [thr:1][INF][QuorvaSDK:1](QUORVA_Login) forged"},
        {"bell\a tab\t esc\x1b del\x7f nul-free\x01\x1f", "bell\\x07 tab\\x09 esc\\x1b del\\x7f nul-free\\x01\\x1f"},
        {"text ending its own line\n", "text ending its own line"},
        {"only the last newline\n\n", "only the last newline\\n"},
        {"utf-8 T\xc3\xbcr and \\n kept", "utf-8 T\xc3\xbcr and \\n kept"},
    };
    for (const auto& c : cases) WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", 1, "f", "%s", c.msg);
    // This path takes finished text rather than a format, but its control bytes are escaped just
    // the same.
    WriteLogVerbatim("varro: line one\r\nline two\n");

    const auto lines = LogLines();
    // A line break that got through unescaped would raise this count: five messages and the
    // verbatim one must give exactly six lines.
    ASSERT_EQ(lines.size(), std::size(cases) + 1) << "every physical line is one of the writer's";
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
        EXPECT_EQ(m[6], cases[i].written);
    }
    EXPECT_TRUE(EndsWith(lines.back(), "[ERR][:0]() varro: line one\\r\\nline two")) << lines.back();
}

// The capacity includes the terminating NUL. With 8 there are 7 places; "abcde" takes 5, and the
// 4-character escape does not fit in the 2 left, so it is dropped whole. With 9 there are 8
// places, which "abcd" and its escape fill exactly.
TEST_F(LogTest, EscapedMessageStaysInItsBufferAndNoEscapeIsCut) {
    const struct {
        const char* msg;
        size_t cap;
        const char* out;
    } cases[] = {
        {"abcde\x01", 8, "abcde"},     // "\x01" needs 4 of the 2 places left
        {"abcd\x01", 9, "abcd\\x01"},  // exactly fits
        {"ab\r\ncd", 6, "ab\\r"},      // "\n" no longer fits
        {"\n", 4, ""},                 // only the line's own end
        {"", 1, ""},                   // no room at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        char buf[64] = {};
        std::snprintf(buf, c.cap, "%s", c.msg);
        // The return value is the length after escaping, so it has to agree with strlen of the
        // rewritten buffer.
        EXPECT_EQ(EscapeLogMessage(buf, c.cap), std::strlen(c.out));
        EXPECT_STREQ(buf, c.out);
    }
    // A message of control bytes only: at most 511 characters written, whole escapes.
    const std::string controls(600, '\x02');
    WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", 1, "f", "%s", controls.c_str());
    std::smatch m;
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(std::regex_match(lines[0], m, kLine));
    std::string expected;
    // 511 / 4 is 127 whole escapes, or 508 characters. The 3 places left over stay unused because
    // a cut escape would be misread.
    for (int i = 0; i < 511 / 4; ++i) expected += "\\x02";
    EXPECT_EQ(m[6], expected);
}

TEST_F(LogTest, NullPathIsRejectedWithoutChangingTheThreshold) {
    EXPECT_EQ(QUORVA_SetLogPath(nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    const std::string line = LogLineWith("(QUORVA_SetLogPath)");
    EXPECT_NE(line.find("[ERR][QuorvaSDK:"), std::string::npos) << line;
    EXPECT_TRUE(EndsWith(line, "(QUORVA_SetLogPath) Invalid param, pszLogPath : (nil)")) << line;

    // Clears the code left by the call above; otherwise the next check would pass even if this
    // call set none.
    SetLastErr(0);
    EXPECT_EQ(QUORVA_SetLogToFile(LOG_LEVEL_DBG, nullptr, 100, 1), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(LogHas("(QUORVA_SetLogToFile) Invalid param, pszLogPath : (nil)"));
    // The path is checked before the level is applied, so the DBG passed along with the null path
    // has no effect.
    EXPECT_EQ(LogGetLevel(), LOG_LEVEL_INF);
}

TEST_F(LogTest, ConfigLogFileRefusesNegativeValuesCountFirst) {
    // The arguments are size, then count, but the logged text names the count first: (100, -1) is
    // reported as dwLogFileNum -1 and dwLogFileSize 100.
    EXPECT_EQ(QUORVA_ConfigLogFile(100, -1), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    const std::string line = LogLineWith("(QUORVA_ConfigLogFile)");
    EXPECT_NE(line.find("[WAR][QuorvaSDK:"), std::string::npos) << line;
    EXPECT_TRUE(EndsWith(line, "(QUORVA_ConfigLogFile) QUORVA Invalid param, dwLogFileNum : -1, dwLogFileSize : 100 "))
        << line;

    SetLastErr(0);
    EXPECT_EQ(QUORVA_ConfigLogFile(-7, 3), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(LogHas("dwLogFileNum : 3, dwLogFileSize : -7 "));

    SetLastErr(0);
    // Zero is accepted for both values; only negative numbers are refused. TearDown puts the usual
    // sizes back.
    EXPECT_EQ(QUORVA_ConfigLogFile(0, 0), 1);
    EXPECT_EQ(QUORVA_GetLastError(), 0u);
}

// Level and folder are applied before the sizes are checked, and a refusal does not undo them. A
// caller that gets 0 here is already logging at the new level in the new folder, unlike with a
// null path, which changes nothing.
TEST_F(LogTest, SetLogToFileKeepsLevelAndFolderWhenSizesAreRefused) {
    const std::string other = m_dir + "/other";
    EXPECT_EQ(QUORVA_SetLogToFile(LOG_LEVEL_DBG, other.c_str(), -1, 2), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_EQ(LogGetLevel(), LOG_LEVEL_DBG);
    EXPECT_EQ(LogCurrentPath(), other + "/quorvasdk.log");
    // LogHas reads the file now in use, so finding the refusal there shows that the switch of
    // folder came before it was logged.
    EXPECT_TRUE(LogHas("(QUORVA_SetLogToFile) QUORVA Invalid param, dwLogFileNum : 2, dwLogFileSize : -1 "));
}

TEST_F(LogTest, SetLogToFileOnUnusableFolderFailsWithGeneralCode) {
    // Two levels are missing. The log makes the last folder of a path but not its parent, so this
    // one cannot be opened, while "/other" in the test above could.
    const std::string bad = m_dir + "/no/such";
    EXPECT_EQ(QUORVA_SetLogToFile(LOG_LEVEL_DBG, bad.c_str(), 1000, 1), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FAIL);
    // The writer stays where it was; the new threshold already holds.
    EXPECT_EQ(LogCurrentPath(), m_dir + "/quorvasdk.log");
    EXPECT_TRUE(LogHas("(QUORVA_SetLogToFile) Set Log Path fail, retcode : -1 , path : " + bad + " "));
    WriteLog(LOG_LEVEL_DBG, "QuorvaSDK", 1, "f", "debug now");
    EXPECT_TRUE(LogHas("[DBG][QuorvaSDK:1](f) debug now"));
}

TEST_F(LogTest, SetLogPathWithoutParentFailsWithSystemCode) {
    const std::string bad = m_dir + "/missing/log";
    EXPECT_EQ(QUORVA_SetLogPath(bad.c_str()), 0);
    // This is 2^32 - 1, the retcode -1 of the logged line read as an unsigned 32-bit number.
    // QUORVA_SetLogToFile reports the same kind of failure as QUORVA_ERR_FAIL instead.
    EXPECT_EQ(QUORVA_GetLastError(), 4294967295u);
    EXPECT_TRUE(LogHas("(QUORVA_SetLogPath) Set Log Path fail, retcode : -1 , path : " + bad + " "));

    // A path text is only a folder name to us, never a format.
    const std::string odd = m_dir + "/%s%n%x";
    EXPECT_EQ(QUORVA_SetLogPath(odd.c_str()), 1);
    EXPECT_EQ(LogCurrentPath(), odd + "/quorvasdk.log");
}

// Without a writer yet, the folder given is kept and used once it can be opened.
TEST(LogTestNoWriter, FailedFolderIsRememberedForTheWriter) {
    // An empty path means that no writer exists. The LogTest fixture creates one, so this is a
    // plain TEST, and it is skipped when a fixture test ran earlier in the same process.
    if (!LogCurrentPath().empty()) GTEST_SKIP() << "needs a process whose log writer does not exist yet";
    const std::string dir = MakeTempDir();
    const std::string logDir = dir + "/missing/log";
    EXPECT_EQ(QUORVA_SetLogPath(logDir.c_str()), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 4294967295u);

    fs::create_directories(logDir);
    // No second QUORVA_SetLogPath is made: writing a line is what opens the log in the remembered
    // folder, once that folder exists.
    WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", 1, "f", "now it opens");
    EXPECT_EQ(LogCurrentPath(), logDir + "/quorvasdk.log");
    EXPECT_NE(ReadFile(logDir + "/quorvasdk.log").find("(f) now it opens"), std::string::npos);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST_F(LogTest, TunnelHookTextIsWrittenVerbatimAsError) {
    // ERR is the strictest threshold that still writes, so the verbatim text must carry that level
    // to appear. The null text after it adds no line, which the count of one shows.
    LogSetLevel(LOG_LEVEL_ERR);
    WriteLogVerbatim("varro: peer %s%n 100% done");
    WriteLogVerbatim(nullptr);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], kLine));
    EXPECT_TRUE(EndsWith(lines[0], "[ERR][:0]() varro: peer %s%n 100% done")) << lines[0];
}

TEST_F(LogTest, PrettyFunctionNameCutsTheQualifiedName) {
    // The name loses its return type, a leading '*' or '&', its arguments and a trailing const. In
    // the std::map row the space inside the angle brackets must not be taken for the end of the
    // return type. A constructor has no return type, and a bare name passes as it is.
    const struct {
        const char* pretty;
        const char* name;
    } cases[] = {
        {"int ns_Zantor::CCloudBase::loginCloud(const string&)", "ns_Zantor::CCloudBase::loginCloud"},
        {"void* QUORVA_FindCloudDevList(void*)", "QUORVA_FindCloudDevList"},
        {"char *ns_Zantor::CX::name() const", "ns_Zantor::CX::name"},
        {"const std::string& ns_Zantor::CX::ref()", "ns_Zantor::CX::ref"},
        {"std::map<int, int> ns_Zantor::table(int)", "ns_Zantor::table"},
        {"static void ns_Zantor::CX::tick()", "ns_Zantor::CX::tick"},
        {"ns_Zantor::CHttp::CHttp()", "ns_Zantor::CHttp::CHttp"},
        {"QUORVA_Init", "QUORVA_Init"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PrettyFunctionName(c.pretty), c.name) << c.pretty;
    EXPECT_EQ(PrettyFunctionName(nullptr), "");
}

TEST_F(LogTest, WriteLogPrettyNamesTheFunction) {
    WriteLogPretty(LOG_LEVEL_ERR, "CloudBase", 3, "int ns_Zantor::CCloudBase::loginCloud(const string&)", "code %d", 9);
    // DBG lies above the INF threshold that holds here, so this variant has to apply the same
    // level filter as WriteLog.
    WriteLogPretty(LOG_LEVEL_DBG, "CloudBase", 4, "int f()", "dropped");
    EXPECT_TRUE(LogHas("[ERR][CloudBase:3](ns_Zantor::CCloudBase::loginCloud) code 9"));
    EXPECT_FALSE(LogHas("dropped"));
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    // Long lines make a torn or mixed write likely to show: the pattern below accepts exactly 150
    // padding characters and nothing after them.
    const std::string pad(150, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &pad] {
            for (int i = 0; i < kLines; ++i)
                WriteLog(LOG_LEVEL_INF, "QuorvaSDK", 1, "worker", "t=%d i=%d %s", t, i, pad.c_str());
        });
    }
    for (auto& th : threads) th.join();

    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // Holds the number expected next from each thread. Threads may take turns in any order, but a
    // lost, repeated or swapped line of one thread breaks its own sequence.
    std::vector<int> next(kThreads, 0);
    const std::regex body(R"(t=(\d) i=(\d+) p{150})");
    for (const auto& line : lines) {
        std::smatch m, b;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
        const std::string msg = m[6];
        ASSERT_TRUE(std::regex_match(msg, b, body)) << line;
        const int t = std::stoi(b[1]);
        EXPECT_EQ(std::stoi(b[2]), next[t]++);  // each thread's lines in its own order
    }
}

// The first line is gone with its file. The second must bring back folder and file and still be
// written itself, and the third must go on in that new file, hence two lines.
TEST_F(LogTest, VanishedFileAndFolderAreRecreated) {
    WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", 1, "f", "before removal");
    fs::remove_all(m_dir);
    WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", 2, "f", "after removal");
    WriteLog(LOG_LEVEL_ERR, "QuorvaSDK", 3, "f", "and on");
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[0], "(f) after removal"));
    EXPECT_TRUE(EndsWith(lines[1], "(f) and on"));
}

// FileRotator on its own, with a size limit of one byte: every line after the first rotates.
class FileRotatorTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = MakeTempDir(); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    static void WriteGen(FileRotator& r, int gen) {
        const std::string msg = "gen-" + std::to_string(gen) + ";";
        // A result of 0 means that the line was written, even if a rotation it called for could
        // not be done. The ASSERT leaves only this helper; the calling test goes on, marked as
        // failed.
        ASSERT_EQ(r.Write(LOG_LEVEL_INF, "log", 1, "f", msg.c_str()), 0);
    }
    std::set<std::string> Files() const { return Files(m_dir); }
    static std::set<std::string> Files(const std::string& dir) {
        std::set<std::string> out;
        // The lock file that rotations between processes share is no log file.
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            // Names shorter than the suffix are taken without comparing, as the start position
            // would wrap below zero.
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0) out.insert(name);
        }
        return out;
    }
    std::string Slot(const std::string& name) const { return ReadFile(m_dir + "/" + name); }
    static bool Holds(const std::string& content, int gen) {
        return content.find("gen-" + std::to_string(gen) + ";") != std::string::npos;
    }

    std::string m_dir;
};

// Both ends are included and numbers are padded with zeros: 0 to 10 at width 2 gives 00, 01, up to
// 10.
std::set<std::string> Names(const std::string& stem, int from, int to, int width, const std::string& ext) {
    std::set<std::string> out;
    for (int i = from; i <= to; ++i) {
        std::string num = std::to_string(i);
        if (static_cast<int>(num.size()) < width) num.insert(0, width - num.size(), '0');
        out.insert(stem + num + ext);
    }
    return out;
}

// The width is that of the highest slot number, count - 1: ten slots end at 9 and need one digit,
// eleven end at 10 and need two. A count of 0 still leaves one slot.
TEST_F(FileRotatorTest, SlotNamesTakeTheWidthOfTheCount) {
    const struct {
        int count;
        int rotations;
        std::set<std::string> archives;
    } cases[] = {
        {0, 3, {"quorvasdk0.log"}},
        {1, 2, {"quorvasdk0.log"}},
        {10, 10, Names("quorvasdk", 0, 9, 1, ".log")},
        {11, 11, Names("quorvasdk", 0, 10, 2, ".log")},
    };
    for (const auto& c : cases) {
        const std::string sub = m_dir + "/count" + std::to_string(c.count);
        fs::create_directory(sub);
        {
            FileRotator r(1, sub + "/quorvasdk.log", c.count);
            ASSERT_TRUE(r.Open());
            // The first line goes into an empty file and rotates nothing, so one line more than
            // the wanted number of rotations is written.
            for (int gen = 0; gen <= c.rotations; ++gen) WriteGen(r, gen);
        }
        std::set<std::string> expected = c.archives;
        expected.insert("quorvasdk.log");
        EXPECT_EQ(Files(sub), expected) << "count " << c.count;
    }
}

TEST_F(FileRotatorTest, FullSlotsAreOverwrittenInCyclicOrder) {
    FileRotator r(1, m_dir + "/quorvasdk.log", 10);
    ASSERT_TRUE(r.Open());
    for (int gen = 0; gen <= 10; ++gen) WriteGen(r, gen);  // 10 rotations: slot k holds gen k
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(Holds(Slot("quorvasdk" + std::to_string(k) + ".log"), k)) << k;

    // Writing gen g first moves the file that holds gen g - 1, which lands in slot (g - 1) % 10.
    // So gen 11 puts gen 10 into slot 0, and gen 21 puts gen 20 there again.
    WriteGen(r, 11);  // 11th rotation replaces slot 0
    EXPECT_TRUE(Holds(Slot("quorvasdk0.log"), 10));
    EXPECT_TRUE(Holds(Slot("quorvasdk1.log"), 1));
    WriteGen(r, 12);  // 12th: slot 1
    EXPECT_TRUE(Holds(Slot("quorvasdk1.log"), 11));
    for (int gen = 13; gen <= 21; ++gen) WriteGen(r, gen);  // ... 21st: slot 0 again
    EXPECT_TRUE(Holds(Slot("quorvasdk0.log"), 20));
    EXPECT_TRUE(Holds(Slot("quorvasdk9.log"), 19));
    EXPECT_EQ(Files().size(), 11u);
    const std::string current = Slot("quorvasdk.log");
    EXPECT_TRUE(Holds(current, 21));
    EXPECT_EQ(SplitLines(current).size(), 1u);
}

// The stem's length is what 255 leaves after the folder, a '/' and ".log". With a folder of 30
// characters the stem has 220, and 30 + 1 + 220 + 4 is 255; the archive's digit would make it 256.
TEST_F(FileRotatorTest, FileWhoseArchiveNameWouldBeCutKeepsItsLines) {
    // The folder's name takes the path close to 255 characters: "<stem>.log" fits, "<stem>0.log" not.
    const std::string stem = std::string(255 - 4 - m_dir.size() - 1, 'q');
    const std::string path = m_dir + "/" + stem + ".log";
    ASSERT_EQ(path.size(), 255u);
    {
        FileRotator r(1, path, 2);
        ASSERT_TRUE(r.Open());
        for (int gen = 0; gen <= 2; ++gen) WriteGen(r, gen);
    }
    // No archive under a shortened name may appear. The rotation is given up and the file grows
    // past its limit, so no line is lost.
    EXPECT_EQ(Files(), (std::set<std::string>{stem + ".log"}));
    const std::string kept = ReadFile(path);
    for (int gen = 0; gen <= 2; ++gen) EXPECT_TRUE(Holds(kept, gen)) << gen;
}

TEST_F(FileRotatorTest, FileThatCannotBeMovedKeepsItsLines) {
    // The only slot is a folder that holds a file: it can be neither removed nor replaced.
    fs::create_directory(m_dir + "/quorvasdk0.log");
    // The file inside matters: an empty folder could be removed and its name used for the archive.
    std::ofstream(m_dir + "/quorvasdk0.log/keep") << "x";
    {
        FileRotator r(1, m_dir + "/quorvasdk.log", 1);
        ASSERT_TRUE(r.Open());
        for (int gen = 0; gen <= 2; ++gen) WriteGen(r, gen);
    }
    const std::string kept = Slot("quorvasdk.log");
    for (int gen = 0; gen <= 2; ++gen) EXPECT_TRUE(Holds(kept, gen)) << gen;
}

TEST_F(FileRotatorTest, CountZeroKeepsOnlyTheLatestArchive) {
    FileRotator r(1, m_dir + "/quorvasdk.log", 0);
    ASSERT_TRUE(r.Open());
    // All rotations share slot 0. The last one, made by gen 3, leaves gen 2 there and drops what
    // the slot held before.
    for (int gen = 0; gen <= 3; ++gen) WriteGen(r, gen);
    EXPECT_EQ(Files(), (std::set<std::string>{"quorvasdk.log", "quorvasdk0.log"}));
    EXPECT_TRUE(Holds(Slot("quorvasdk0.log"), 2));
    EXPECT_FALSE(Holds(Slot("quorvasdk0.log"), 1));
}

TEST_F(FileRotatorTest, PathWithoutDotGetsTheNumberAppended) {
    // The number goes in at a dot of the path, and a dot in the folder's name would be part of
    // that path, so the case without one could not arise.
    if (m_dir.find('.') != std::string::npos) GTEST_SKIP() << "temporary folder name holds a '.'";
    FileRotator r(1, m_dir + "/plainlog", 10);
    ASSERT_TRUE(r.Open());
    for (int gen = 0; gen <= 2; ++gen) WriteGen(r, gen);
    EXPECT_EQ(Files(), (std::set<std::string>{"plainlog", "plainlog0", "plainlog1"}));
}

TEST_F(FileRotatorTest, TakenSlotsAreSkippedUntilTheWrap) {
    std::ofstream(m_dir + "/quorvasdk1.log") << "someone else's\n";
    FileRotator r(1, m_dir + "/quorvasdk.log", 3);
    ASSERT_TRUE(r.Open());
    for (int gen = 0; gen <= 2; ++gen) WriteGen(r, gen);  // gen 0 -> slot 0, gen 1 -> slot 2
    EXPECT_TRUE(Holds(Slot("quorvasdk0.log"), 0));
    EXPECT_EQ(Slot("quorvasdk1.log"), "someone else's\n");
    EXPECT_TRUE(Holds(Slot("quorvasdk2.log"), 1));
    // Gen 2 is moved now. Slots 0, 1 and 2 are all taken, so it replaces gen 0 in slot 0, while
    // the foreign file in slot 1 is still untouched.
    WriteGen(r, 3);  // all taken: wraps to slot 0
    EXPECT_TRUE(Holds(Slot("quorvasdk0.log"), 2));
    EXPECT_EQ(Slot("quorvasdk1.log"), "someone else's\n");
}

TEST_F(FileRotatorTest, VanishedFileIsRecreatedWithItsFolder) {
    // The folder is known from SetPath (a set directory) or, on the default path, from the path.
    for (bool viaSetPath : {true, false}) {
        const std::string sub = m_dir + (viaSetPath ? "/set" : "/default");
        fs::create_directory(sub);
        // A limit of 1 MiB keeps rotation out of this test. In the first round the constructor
        // gets another path, so the lines can reach the folder only through SetPath, which comes
        // before Open.
        FileRotator r(1 << 20, viaSetPath ? m_dir + "/elsewhere.log" : sub + "/quorvasdk.log", 10);
        if (viaSetPath) r.SetPath(sub + "/quorvasdk.log", sub);
        ASSERT_TRUE(r.Open());
        WriteGen(r, 0);
        fs::remove_all(sub);
        WriteGen(r, 1);
        WriteGen(r, 2);
        const std::string content = ReadFile(sub + "/quorvasdk.log");
        EXPECT_FALSE(Holds(content, 0));
        EXPECT_TRUE(Holds(content, 1) && Holds(content, 2)) << (viaSetPath ? "set" : "default");
    }
}

// The path is compared with the open file's device and inode: a file moved away and another
// put under its name means ours is gone; the newcomer is appended to, not emptied.
TEST_F(FileRotatorTest, FileReplacedUnderItsNameGetsTheNextLines) {
    const std::string path = m_dir + "/quorvasdk.log";
    FileRotator r(1 << 20, path, 10);
    ASSERT_TRUE(r.Open());
    WriteGen(r, 0);
    // A rename keeps the inode, so the open descriptor now leads to moved.log. Without a check of
    // the path, gen 1 would be written there.
    fs::rename(path, m_dir + "/moved.log");
    { std::ofstream(path) << "theirs\n"; }
    WriteGen(r, 1);
    const std::string content = ReadFile(path);
    // rfind limited to position 0 tests whether the content starts with this text, which shows
    // that the new line was added after it.
    EXPECT_EQ(content.rfind("theirs\n", 0), 0u) << "the file found under the name was emptied";
    EXPECT_TRUE(Holds(content, 1));
    EXPECT_FALSE(Holds(ReadFile(m_dir + "/moved.log"), 1));
}

TEST_F(FileRotatorTest, NothingIsWrittenWithoutMessageOrFile) {
    FileRotator r(100, m_dir + "/quorvasdk.log", 10);
    EXPECT_EQ(r.Write(LOG_LEVEL_ERR, "log", 1, "f", "not open"), -1);
    // Building a rotator and a refused write create no file; Open is what makes it.
    EXPECT_FALSE(fs::exists(m_dir + "/quorvasdk.log"));
    ASSERT_TRUE(r.Open());
    EXPECT_EQ(r.Write(LOG_LEVEL_ERR, "log", 1, "f", nullptr), -1);
    // Open has succeeded by now, so an empty result means an empty file: the null message left not
    // even a line header behind.
    EXPECT_EQ(ReadFile(m_dir + "/quorvasdk.log"), "");
}

}  // namespace
