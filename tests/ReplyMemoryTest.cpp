// The memory a call holds while it reads a reply stays within a small multiple of the reply
// cap: a reply whose parsed tree would pass the cap is refused before it is parsed. Each call
// runs in a child process of its own, which reports its peak resident size.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "QuorvaSDK.h"
#include "RawServers.h"
#include "quorva_config.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

// One reply of `size` bytes, sent without ever being held whole: prefix, `unit` repeated, tail.
struct LongReply {
    std::string prefix;
    std::string unit;
    std::string tail;
    size_t size;

    size_t units() const { return (size - prefix.size() - tail.size()) / unit.size(); }
    size_t length() const { return prefix.size() + units() * unit.size() + tail.size(); }
};

class LongReplyServer {
public:
    explicit LongReplyServer(const LongReply& reply)
        : m_reply(reply), m_server([this](qtest::LoopbackServer::Connection& conn) {
              qtest::RawRequest request;
              if (!qtest::readHttpRequest(conn, request)) return;
              const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                       std::to_string(m_reply.length()) + "\r\nConnection: close\r\n\r\n";
              std::string block;
              for (size_t i = 0; i < 4096; ++i) block += m_reply.unit;
              if (!conn.writeAll(head + m_reply.prefix)) return;
              size_t left = m_reply.units();
              for (; left >= 4096; left -= 4096)
                  if (!conn.writeAll(block)) return;
              conn.writeAll(block.substr(0, left * m_reply.unit.size()) + m_reply.tail);
          }) {}
    std::string url() const { return m_server.url(); }
    size_t accepted() const { return m_server.accepted(); }

private:
    LongReply m_reply;
    qtest::LoopbackServer m_server;
};

struct Outcome {
    bool bRead = false;  // the login, or the list's first device, came through
    uint32_t dwLastError = 0;
    char szFirstName[sizeof(QUORVA_CLOUD_DEV_INFO_S::szDevName)] = {0};
    size_t requests = 0;
    long lPeakKiB = 0;
};

// Runs in the child: a login that asks the cloud (bLogin), or one that does not and then lists
// the devices of the reply.
Outcome ReadReply(const LongReply& reply, bool bLogin, const std::string& logDir) {
    Outcome out;
    LongReplyServer server(reply);
    if (QUORVA_Init() != 1 || QUORVA_SetLogToFile(3, logDir.c_str(), 1 << 20, 2) != 1) return out;
    QUORVA_ACCOUNT_INFO_S acc{};
    std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", server.url().c_str());
    std::snprintf(acc.szUserName, sizeof(acc.szUserName), "user");
    std::snprintf(acc.szPassword, sizeof(acc.szPassword), "pwd");
    acc.dwSkipCloudLogin = bLogin ? 0 : 1;
    void* login = QUORVA_Login(&acc);
    void* find = login != nullptr && !bLogin ? QUORVA_FindCloudDevList(login) : nullptr;
    out.dwLastError = QUORVA_GetLastError();
    out.bRead = bLogin && login != nullptr;
    if (find != nullptr) {
        QUORVA_CLOUD_DEV_INFO_S info{};
        out.bRead = QUORVA_FindNextDevInfo(find, &info) == 1;
        std::memcpy(out.szFirstName, info.szDevName, sizeof(out.szFirstName));
        QUORVA_FindCloseDevList(find);
    }
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    out.lPeakKiB = ru.ru_maxrss;
    out.requests = server.accepted();
    if (login != nullptr) QUORVA_Logout(login);
    QUORVA_Cleanup();
    return out;
}

std::string LogText(const std::string& dir) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVA_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVA_TEST_SANITIZED 1
#endif

struct MemoryCase {
    const char* name;
    LongReply reply;
    bool bLogin;
    bool bRefused;
    std::string firstName;  // the first device's name when listed
};

// Replies of 16 and 64 MiB (less the headers under a lower cap) of the cheapest values to send
// and the dearest to parse fail the call as a reply past the cap does; a login so answered
// fails too and, the cloud's answer unread, never sends the plain password after the digest.
// A 16 MiB reply that is one long string (escaped quotes, brackets and commas inside) is read.
TEST(ReplyMemoryTest, PeakStaysWithinTheCapWhileAReplyIsRead) {
    const size_t below = QUORVA_MAX_REPLY_BYTES - 4096;
    const std::string list = R"({"result":0,"data":[)";
    std::string unescaped;
    while (unescaped.size() < sizeof(QUORVA_CLOUD_DEV_INFO_S::szDevName)) unescaped += R"(",0,[{)";
    unescaped.resize(sizeof(QUORVA_CLOUD_DEV_INFO_S::szDevName) - 1);
    const LongReply zeros16{list, "0,", "0]}", std::min<size_t>(16 * kMiB, below)};
    const MemoryCase cases[] = {
        {"16 MiB of [0,0,...]", zeros16, false, true, ""},
        {"64 MiB of [0,0,...]", {list, "0,", "0]}", std::min<size_t>(64 * kMiB, below)}, false, true, ""},
        {"login answered with 16 MiB of [0,0,...]", zeros16, true, true, ""},
        {"16 MiB in one string",
         {list + R"({"n":"dev1","n2":")", R"(\",0,[{)", R"("}]})", std::min<size_t>(16 * kMiB, below)},
         false,
         false,
         unescaped},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        char tmpl[] = "/tmp/quorva_replymem_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const std::string dir = tmpl;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            const Outcome out = ReadReply(c.reply, c.bLogin, dir);
            const bool bSent = ::write(fds[1], &out, sizeof(out)) == static_cast<ssize_t>(sizeof(out));
            std::_Exit(bSent ? 0 : 1);
        }
        ::close(fds[1]);
        Outcome out;
        const bool bRead = ::read(fds[0], &out, sizeof(out)) == static_cast<ssize_t>(sizeof(out));
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(bRead && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string log = LogText(dir);
        std::filesystem::remove_all(dir);

        std::printf("%s: peak %ld MiB\n", c.name, out.lPeakKiB / 1024);
        if (c.bRefused) {
            EXPECT_FALSE(out.bRead);
            EXPECT_EQ(out.dwLastError, 0xFFFFFFFFu);
            EXPECT_EQ(out.requests, 1u);
            const std::string path = c.bLogin ? "/v2/s" : "/v2/m";
            EXPECT_NE(log.find("Reply too large, url : "), std::string::npos) << log.substr(0, 4096);
            EXPECT_NE(log.find(path + ", limit : " + std::to_string(QUORVA_MAX_REPLY_BYTES)), std::string::npos);
        } else {
            EXPECT_TRUE(out.bRead) << log.substr(0, 4096);
            EXPECT_EQ(out.szFirstName, c.firstName);
        }
#ifndef QUORVA_TEST_SANITIZED
        EXPECT_LT(out.lPeakKiB, 320 * 1024) << "peak resident size, KiB";
        // A refused reply is all the call held, and it held it once: a body grown piece by
        // piece would hold the old and the new block at each step.
        if (c.bRefused) {
            EXPECT_LT(static_cast<size_t>(out.lPeakKiB) * 1024, c.reply.length() + 32 * kMiB);
        }
#endif
    }
}

}  // namespace
