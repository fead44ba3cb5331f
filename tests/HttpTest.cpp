/*
 * Runs the five CHttp operations against small local servers and checks what a caller can observe:
 * the return code, the reply text, the request that went out and the log lines written. Most tests
 * loop over the kOps table, let call() pick the function and let expectReplyCarries() judge the
 * reply, so one test body covers operations whose replies are shaped differently. The codes pinned
 * here are 0 for an exchange that got an HTTP answer, 401 for a GET answered with that status, 200
 * for a refused connection, 114 for a timeout and -1 for the other transport failures tested. The
 * fixture gives each test its own fake cloud and log capture, and loops call clear() or mark() so
 * that counts cover one pass only. The last tests turn this round and use CHttp as the client that
 * checks the fake cloud.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "FakeCloud.h"
#include "LogCapture.h"
#include "RawServers.h"
#include "TlsServers.h"
#include "http.h"

using ns_Zantor::CHttp;
using ns_Zantor::HttpSchemes;
using qtest::FakeCloud;
using qtest::FakeReply;
using qtest::FakeRequest;

namespace {

enum class Op { Get, PostBody, PostBodyByAuth, PostAll, PutAll };

// What the tests expect of one operation. The method serves twice, to register the route and to
// check the recorded request, and the name becomes part of the expected log prefix through
// funcOf().
struct OpInfo {
    Op op;
    const char* name;  // as in the log lines
    const char* method;
    bool authenticates;
    const char* contentType;  // nullptr: none sent
};

// A new operation needs an enumerator, a row here and a case in call(); the tests that loop over
// this table then cover it without further change.
const OpInfo kOps[] = {
    {Op::Get, "httpGetByAuth", "GET", true, nullptr},
    {Op::PostBody, "httpPostBody", "POST", false, "application/x-www-form-urlencoded"},
    {Op::PostBodyByAuth, "httpPostBodyByAuth", "POST", true, "application/x-www-form-urlencoded"},
    {Op::PostAll, "httpPostAllByAuth", "POST", true, "application/json"},
    {Op::PutAll, "httpPutAllByAuth", "PUT", true, "application/json"},
};

// Gives the five functions one signature so that loops can pass the same arguments to all. What an
// operation has no use for is dropped: the body for Get, the credentials for PostBody.
int call(Op op, const std::string& url, const char* userPwd, const std::string& body, std::string& reply,
         HttpSchemes eSchemes = HttpSchemes::HttpOrHttps) {
    switch (op) {
        case Op::Get:
            return CHttp::httpGetByAuth(url, userPwd, reply, eSchemes);
        case Op::PostBody:
            return CHttp::httpPostBody(url, body, reply, eSchemes);
        case Op::PostBodyByAuth:
            return CHttp::httpPostBodyByAuth(url, userPwd, body, reply, eSchemes);
        case Op::PostAll:
            return CHttp::httpPostAllByAuth(url, userPwd, body, reply, nullptr, eSchemes);
        case Op::PutAll:
            return CHttp::httpPutAllByAuth(url, userPwd, body, reply, nullptr, eSchemes);
    }
    // Reached only by a value outside the enum. No test expects -99, so it cannot pass for a real
    // result.
    return -99;
}

// The closing space lets the message text be appended directly, as in
// "(ns_Zantor::CHttp::httpPostBody) Http curl perform fail. retcode : 7".
std::string funcOf(const OpInfo& info) { return std::string("(ns_Zantor::CHttp::") + info.name + ") "; }

// The reply text of an operation whose server answered `status` with `body`.
void expectReplyCarries(const OpInfo& info, const std::string& reply, int status, const std::string& body) {
    // PostAll alone returns the status line and headers in front of the body. The headers in
    // between vary, so only both ends are checked: for 404 with "failure 404" the reply must start
    // with "HTTP/1.1 404 " and end with an empty line and "failure 404".
    if (info.op == Op::PostAll) {
        EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(status) + " ", 0), 0u) << reply;
        const std::string tail = "\r\n\r\n" + body;
        // Guards the subtraction below: with a reply shorter than the tail the unsigned difference
        // would wrap and substr would throw. A failed ASSERT leaves this helper only; the calling
        // test goes on.
        ASSERT_GE(reply.size(), tail.size());
        EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);
    } else {
        EXPECT_EQ(reply, body);
    }
}

// A gzip member of `count` copies of `block`, made piece by piece: a bomb stays small to build.
std::string Gzip(const std::string& block, size_t count = 1) {
    z_stream zs{};
    // 15 asks for the largest window, 32 KiB, and the added 16 makes zlib write a gzip header and
    // trailer instead of its own. If the setup fails the result is an empty string.
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out;
    char buf[65536];
    // Runs count + 1 times: one pass for each copy of the block, then one without input that
    // finishes the stream. With a count of 512 that is 513 passes, and the block itself exists
    // only once in memory.
    for (size_t i = 0; i <= count; ++i) {
        const bool last = i == count;
        // zlib declares next_in as non-const by default, but deflate only reads from it, so
        // casting away const changes nothing in the block.
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(last ? "" : block.data()));
        zs.avail_in = last ? 0 : static_cast<uInt>(block.size());
        // A completely filled buffer means that deflate may hold more output, so it is called
        // again until some space stays free. By then the pass's input is used up, and on the last
        // pass the trailer has been written.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof(buf);
            deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buf, sizeof(buf) - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

// The process's peak resident size in KiB (VmHWM), after `reset` starts it again from now.
long PeakRssKiB(bool reset = false) {
    // On Linux, writing 5 to clear_refs sets the peak back to the current resident size. The
    // temporary stream is destroyed at the end of the statement, which flushes the write before
    // the status file is read.
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long, so substr(6) leaves the padded number; stol skips the
        // leading blanks and stops at the unit. "VmHWM:   2048 kB" gives 2048.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Each test gets a new fixture, so routes and recorded requests do not carry over. Within a test,
// registering the same method and path again replaces the earlier reply, which the loops rely on
// because three of the operations share POST.
class HttpTest : public ::testing::Test {
protected:
    FakeCloud m_cloud;
    qtest::LogCapture m_log;
};

TEST_F(HttpTest, EachOperationSendsItsHeadersAndCredentials) {
    const char* const credentials[] = {nullptr, "user:pwd"};
    const std::string body = R"({"k":"v"})";
    for (const auto& info : kOps) {
        for (const char* userPwd : credentials) {
            SCOPED_TRACE(std::string(info.name) + (userPwd ? " with credentials" : " without credentials"));
            // Empties the request record, so that the count of 1 below proves this call sent
            // exactly one request.
            m_cloud.clear();
            m_cloud.on(info.method, "/r", FakeReply{200, "ok", {}, 0});
            std::string reply;
            ASSERT_EQ(call(info.op, m_cloud.url() + "/r", userPwd, body, reply), 0);
            expectReplyCarries(info, reply, 200, "ok");

            ASSERT_EQ(m_cloud.count(), 1u);
            const FakeRequest req = m_cloud.last();
            EXPECT_EQ(req.method, info.method);
            EXPECT_EQ(req.header("Connection"), "close");
            EXPECT_FALSE(req.hasHeader("Expect"));
            EXPECT_EQ(req.header("Content-Type"), info.contentType ? info.contentType : "");
            EXPECT_EQ(req.header("User-Agent"), info.op == Op::Get ? "libcurl-agent/1.0" : "");
            EXPECT_EQ(req.body, info.op == Op::Get ? "" : body);
            // Credentials go out only if the operation takes them and the caller gave some.
            // PostBody must send no Authorization header even in the pass that has "user:pwd".
            const bool expectAuth = info.authenticates && userPwd != nullptr;
            EXPECT_EQ(req.hasHeader("Authorization"), expectAuth);
            EXPECT_EQ(req.authorization, expectAuth ? "user:pwd" : "");
        }
    }
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(HttpTest, HttpStatusesAreSuccessExcept401ForTheGet) {
    for (int status : {401, 404, 500}) {
        for (const auto& info : kOps) {
            SCOPED_TRACE(std::string(info.name) + " " + std::to_string(status));
            const std::string body = "failure " + std::to_string(status);
            m_cloud.on(info.method, "/s", FakeReply{status, body, {}, 0});
            m_log.mark();
            std::string reply;
            // Only the GET turns a 401 into its return code and an error line. Its reply still
            // carries the body, so the reply check below applies to every case alike.
            const bool getUnauthorized = info.op == Op::Get && status == 401;
            EXPECT_EQ(call(info.op, m_cloud.url() + "/s", "user:pwd", "{}", reply), getUnauthorized ? 401 : 0);
            expectReplyCarries(info, reply, status, body);
            if (getUnauthorized) {
                EXPECT_EQ(m_log.count("[ERR][http:"), 1u);
                EXPECT_TRUE(m_log.contains(funcOf(info) + "Http curl Authorization fail. dwRetcode : 401"));
            } else {
                EXPECT_TRUE(m_log.lines().empty());
            }
        }
    }
}

TEST_F(HttpTest, AllOperationsPutTheLastChallengeLineInFront) {
    const std::string body = R"({"result":34})";
    m_cloud.on(
        "POST", "/c",
        FakeReply{
            401, body, {{"WWW-Authenticate", "Basic realm=\"one\""}, {"WWW-Authenticate", "Digest realm=\"two\""}}, 0});
    m_cloud.on(
        "PUT", "/c",
        FakeReply{
            401, body, {{"WWW-Authenticate", "Basic realm=\"one\""}, {"WWW-Authenticate", "Digest realm=\"two\""}}, 0});
    const std::string lastLine = "WWW-Authenticate: Digest realm=\"two\"\r\n";

    // The old text shows that the "All" operations replace the reply: if they appended, "stale"
    // would remain in front.
    std::string reply = "stale";
    EXPECT_EQ(CHttp::httpPutAllByAuth(m_cloud.url() + "/c", "u:p", "{}", reply), 0);
    EXPECT_EQ(reply, lastLine + body);

    reply = "stale";
    EXPECT_EQ(CHttp::httpPostAllByAuth(m_cloud.url() + "/c", "u:p", "{}", reply), 0);
    // For PostAll the order is the last challenge line, then the status line, the headers and the
    // body. The part after the challenge line is cut out below, to show that the header block
    // itself still holds the first challenge.
    ASSERT_EQ(reply.rfind(lastLine + "HTTP/1.1 401 Unauthorized\r\n", 0), 0u) << reply;
    const std::string head = reply.substr(lastLine.size());
    EXPECT_NE(head.find("\r\nWWW-Authenticate: Basic realm=\"one\"\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(head.substr(head.size() - body.size() - 4), "\r\n\r\n" + body);

    // Without a challenge the "All" replies are the plain answer; they replace the text given.
    m_cloud.on("PUT", "/plain", FakeReply{200, "ok", {}, 0});
    reply = "stale";
    EXPECT_EQ(CHttp::httpPutAllByAuth(m_cloud.url() + "/plain", nullptr, "{}", reply), 0);
    EXPECT_EQ(reply, "ok");
}

// The header name with its colon and blank takes 18 bytes, so 1005 of the 2000 x's survive the
// cut. The line end is lost with the rest, and the body follows the last x directly.
TEST_F(HttpTest, ChallengeLineIsCutTo1023Bytes) {
    const std::string value(2000, 'x');
    m_cloud.on("PUT", "/long", FakeReply{200, "body", {{"WWW-Authenticate", value}}, 0});
    std::string reply;
    EXPECT_EQ(CHttp::httpPutAllByAuth(m_cloud.url() + "/long", "u:p", "{}", reply), 0);
    const std::string line = "WWW-Authenticate: " + value;
    EXPECT_EQ(reply, line.substr(0, 1023) + "body");
}

TEST_F(HttpTest, GetAndBodyOperationsAppendToTheReply) {
    for (const auto& info : kOps) {
        // These two replace the caller's text instead of adding to it, as the challenge test
        // shows.
        if (info.op == Op::PostAll || info.op == Op::PutAll) continue;
        SCOPED_TRACE(info.name);
        m_cloud.on(info.method, "/a", FakeReply{200, "tail", {}, 0});
        std::string reply = "head-";
        EXPECT_EQ(call(info.op, m_cloud.url() + "/a", nullptr, "{}", reply), 0);
        EXPECT_EQ(reply, "head-tail");
    }
}

TEST_F(HttpTest, BodyIsSentUpToItsFirstNul) {
    // The explicit length of 15 is 7 + 1 + 7: two small objects with a NUL between them. Without
    // it the constructor would itself stop at the NUL, and the test would prove nothing about the
    // sending side.
    const std::string body("{\"a\":1}\0{\"b\":2}", 15);
    for (const auto& info : kOps) {
        if (info.op == Op::Get) continue;
        SCOPED_TRACE(info.name);
        m_cloud.clear();
        std::string reply;
        call(info.op, m_cloud.url() + "/nul", "u:p", body, reply);
        ASSERT_EQ(m_cloud.count(), 1u);
        EXPECT_EQ(m_cloud.last().body, "{\"a\":1}");
    }
}

TEST_F(HttpTest, RefusedConnectionIs200) {
    qtest::ClosedPort closed;
    for (const auto& info : kOps) {
        SCOPED_TRACE(info.name);
        m_log.mark();
        std::string reply;
        // This 200 is the operation's own code for a connection that could not be made (curl 7),
        // not an HTTP status. An HTTP 200 answer is returned as 0.
        EXPECT_EQ(call(info.op, closed.url() + "/x", "u:p", "{}", reply), 200);
        EXPECT_TRUE(m_log.contains("[ERR][http:"));
        EXPECT_TRUE(m_log.contains(funcOf(info) + "Http curl perform fail. retcode : 7"));
    }
}

// At the debug level each exchange writes one line: method, address without its user part
// (and with the scheme libcurl used when it has none, as the cloud names its service
// address), then the HTTP status or the transport result; never credentials or bodies. The
// failure lines stay as they are, and the default level writes no such line.
TEST_F(HttpTest, DebugLineNamesEachExchange) {
    qtest::ClosedPort closed;
    const std::string secretUrl = "http://u:url-secret@" + m_cloud.url().substr(std::strlen("http://"));
    const struct {
        std::string url;  // as called
        std::string shown;
        const char* result;
        size_t failureLines;
    } kCases[] = {
        {m_cloud.url() + "/d?x=1", m_cloud.url() + "/d?x=1", " -> 404 (", 0},
        {secretUrl + "/d", m_cloud.url() + "/d", " -> 404 (", 0},
        {secretUrl.substr(std::strlen("http://")) + "/d", m_cloud.url() + "/d", " -> 404 (", 0},
        {closed.url() + "/x", closed.url() + "/x", " -> curl 7: ", 2},
    };
    for (const auto& info : kOps) {
        m_cloud.on(info.method, "/d", FakeReply{404, "body-secret", {}, 0});
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(info.name) + " " + c.url);
            // Captures at the debug level for one case only. After the loops the default level has
            // to apply again, which the check for zero [DBG] lines at the end depends on.
            qtest::LogCapture debug(4);
            std::string reply;
            call(info.op, c.url, "user:pwd-secret", "{\"k\":\"body-secret\"}", reply);
            ASSERT_EQ(debug.count("[DBG][http:"), 1u);
            const std::string line = debug.find("[DBG][http:");
            EXPECT_NE(line.find(funcOf(info) + info.method + " " + c.shown + c.result), std::string::npos) << line;
            EXPECT_NE(line.find(" ms)"), std::string::npos) << line;
            // The passwords in the URL and in the credentials, the request body and the reply body
            // all contain the word "secret", so one search covers every leak.
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
            EXPECT_EQ(debug.count("[ERR][http:"), c.failureLines);
        }
    }
    m_log.mark();
    std::string reply;
    EXPECT_EQ(CHttp::httpGetByAuth(m_cloud.url() + "/d", "u:p", reply), 0);
    EXPECT_EQ(call(Op::PutAll, closed.url() + "/x", "u:p", "{}", reply), 200);
    EXPECT_EQ(m_log.count("[DBG]"), 0u);
    // Both lines come from the refused PUT; the GET answered with 404 counts as a success and
    // writes none.
    EXPECT_EQ(m_log.count("[ERR][http:"), 2u);
}

TEST_F(HttpTest, NoAnswerWithinTenSecondsIs114) {
    qtest::SilentServer silent;
    std::string reply;
    // Curl's timeout, result 28, is reported to the caller as 114, while the log line keeps curl's
    // own number.
    EXPECT_EQ(CHttp::httpGetByAuth(silent.url() + "/x", "u:p", reply), 114);
    EXPECT_EQ(silent.accepted(), 1u);  // no retry
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CHttp::httpGetByAuth) Http curl perform fail. retcode : 28"));
}

// A body shorter than its Content-Length ends in CURLE_PARTIAL_FILE (18).
TEST_F(HttpTest, CutOffReplyIsATransportFailure) {
    qtest::TruncatedServer truncated;
    for (const auto& info : kOps) {
        SCOPED_TRACE(info.name);
        m_log.mark();
        std::string reply;
        EXPECT_EQ(call(info.op, truncated.url() + "/x", "u:p", "{}", reply), -1);
        EXPECT_TRUE(m_log.contains(funcOf(info) + "Http curl perform fail. retcode : 18"));
    }
}

TEST_F(HttpTest, LargeBodiesTravelWhole) {
    std::string big(4 * 1024 * 1024, '\0');
    // The letters run through a cycle of 26 that is shifted by i / 4096 at each 4 KiB boundary, so
    // a lost, repeated or swapped piece is likely to show up in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);

    m_cloud.on("GET", "/big", FakeReply{200, big, {}, 0});
    std::string reply;
    ASSERT_EQ(CHttp::httpGetByAuth(m_cloud.url() + "/big", "u:p", reply), 0);
    // Compared inside EXPECT_TRUE so that a failure prints the size received and not two texts of
    // 4 MiB.
    EXPECT_TRUE(reply == big) << "received " << reply.size() << " bytes";

    m_cloud.onRequest("POST", "/echo", [](const FakeRequest& r) { return FakeReply{200, r.body, {}, 0}; });
    reply.clear();
    ASSERT_EQ(CHttp::httpPostBodyByAuth(m_cloud.url() + "/echo", "u:p", big, reply), 0);
    EXPECT_TRUE(m_cloud.last().body == big);
    EXPECT_FALSE(m_cloud.last().hasHeader("Expect"));  // no 100-continue round trip even for big bodies
    EXPECT_TRUE(reply == big) << "received " << reply.size() << " bytes";
}

// A peer that never stops sending: the exchange keeps at most QUORVA_MAX_REPLY_BYTES (headers
// and body) and fails through the write callback, long before the 10-second limit.
TEST_F(HttpTest, ReplyPastTheCapFailsTheExchange) {
    // This is 256 MiB. Both the expected log text and the lower bound on the bytes sent use it, so
    // a library built with another limit needs the same number here.
    constexpr uint64_t kLimit = 268435456;  // the default of the build setting
    const std::string fill(64 * 1024, '{');
    for (const auto& info : kOps) {
        SCOPED_TRACE(info.name);
        // The answer names no Content-Length and its body runs until the connection closes, so the
        // client cannot know beforehand that the cap will be passed.
        qtest::EndlessServer endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", fill);
        m_log.mark();
        std::string reply;
        const std::string url = endless.url() + "/endless";
        EXPECT_EQ(call(info.op, url, "u:p", "{}", reply), -1);
        EXPECT_TRUE(
            m_log.contains(funcOf(info) + "Reply too large, url : " + url + ", limit : " + std::to_string(kLimit)));
        EXPECT_LT(reply.size(), 4096u) << "the partial reply is let go";
        // The server must have sent nearly the whole cap, less two blocks of 64 KiB. This shows
        // that the operation failed at the limit and not for some earlier reason.
        EXPECT_GE(endless.sent(), kLimit - 2 * fill.size());
    }
    // Endless header lines: libcurl itself ends a header block past about 300 KB, so the one
    // operation that keeps the headers keeps no more.
    qtest::EndlessServer headers("HTTP/1.1 200 OK\r\n", "X-Fill: " + std::string(1000, 'h') + "\r\n");
    std::string reply;
    EXPECT_EQ(CHttp::httpPostAllByAuth(headers.url() + "/h", "u:p", "{}", reply), -1);
    EXPECT_LT(reply.size(), 1024u * 1024u);
}

// Every operation offers the codings this libcurl decodes and hands the decoded body on, also
// when the server compresses unasked (a pre-compressed file).
TEST_F(HttpTest, CompressedRepliesArriveDecoded) {
    const std::string json = R"({"result":0,"data":[)" + std::string(4000, ' ') + "]}";
    for (const auto& info : kOps) {
        SCOPED_TRACE(info.name);
        m_cloud.on(info.method, "/z", FakeReply{200, Gzip(json), {{"Content-Encoding", "gzip"}}, 0});
        std::string reply;
        ASSERT_EQ(call(info.op, m_cloud.url() + "/z", "u:p", "{}", reply), 0);
        expectReplyCarries(info, reply, 200, json);
        EXPECT_NE(m_cloud.last().header("Accept-Encoding").find("gzip"), std::string::npos);
    }
    EXPECT_TRUE(m_log.lines().empty());
}

// A gzip of a few hundred KiB that expands to 512 MiB: the cap counts decoded bytes, and libcurl
// decodes piece by piece, so the call fails once past the cap and holds no more than it.
TEST_F(HttpTest, GzipBombFailsAtTheCapOfDecodedBytes) {
    constexpr uint64_t kLimit = 268435456;  // the default of the build setting
    // 512 blocks of 1 MiB decode to twice the cap. The size check that follows keeps the
    // compressed form below 2 MiB, so a cap that counted bytes on the wire would never be reached.
    const std::string bomb = Gzip(std::string(1 << 20, '{'), 512);
    ASSERT_LT(bomb.size(), 2u * 1024 * 1024);
    // Taken after the bomb is built and with the peak reset, so that neither the building nor an
    // earlier test in the same process hides the growth caused by the calls.
    const long baseKiB = PeakRssKiB(true);
    for (const auto& info : kOps) {
        SCOPED_TRACE(info.name);
        m_cloud.on(info.method, "/bomb", FakeReply{200, bomb, {{"Content-Encoding", "gzip"}}, 0});
        m_log.mark();
        std::string reply;
        const std::string url = m_cloud.url() + "/bomb";
        EXPECT_EQ(call(info.op, url, "u:p", "{}", reply), -1);
        EXPECT_TRUE(
            m_log.contains(funcOf(info) + "Reply too large, url : " + url + ", limit : " + std::to_string(kLimit)));
        EXPECT_LT(reply.size(), 4096u);
    }
    // A growing text holds at most twice what it keeps; the whole expansion would be 512 MiB.
    // (A sanitizer keeps freed blocks in quarantine, so its peak says nothing here.)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)baseKiB;
#else
    // The peak is not reset between operations, so this is the highest of all five. The bound is 2
    // * 268435456 / 1024 = 524288 KiB.
    const long grownKiB = PeakRssKiB() - baseKiB;
    EXPECT_LT(grownKiB, static_cast<long>(2 * kLimit / 1024)) << "peak grew by " << grownKiB << " KiB";
#endif
}

// Dot segments are not folded out: a request goes where its URL was built to go.
TEST_F(HttpTest, PathsGoOutAsBuilt) {
    for (const auto& info : kOps) {
        SCOPED_TRACE(info.name);
        m_cloud.clear();
        std::string reply;
        call(info.op, m_cloud.url() + "/v2/m/../x/./y?k=.", "u:p", "{}", reply);
        ASSERT_EQ(m_cloud.count(), 1u);
        EXPECT_EQ(m_cloud.last().target, "/v2/m/../x/./y?k=.");
    }
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreOpened) {
    // A writable array, because mkstemp puts the chosen name in place of the X's; the file URL
    // below uses the changed text.
    char path[] = "/tmp/quorva_http_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "secret", 6), 6);
    ::close(fd);

    for (const auto& info : kOps) {
        SCOPED_TRACE(info.name);
        m_log.mark();
        std::string reply;
        EXPECT_EQ(call(info.op, std::string("file://") + path, "u:p", "{}", reply), -1);
        EXPECT_EQ(reply.find("secret"), std::string::npos);
        EXPECT_TRUE(m_log.contains(funcOf(info) + "Http curl perform fail. retcode : 1"));  // unsupported protocol
    }
    ::unlink(path);
}

// An https-only transfer opens https alone, whatever the operation: an http URL is refused
// before anything is sent, and a URL without a scheme is taken as https, where libcurl's own
// guess (kept by default) is http.
TEST_F(HttpTest, HttpsOnlyTransfersNeverSpeakPlainHttp) {
    qtest::TlsCloud tls;
    // Names the CA file of the local TLS server for this test, for the https transfers that are
    // expected to succeed.
    qtest::ScopedEnv ca("QUORVA_CA_FILE", tls.caFile().c_str());
    for (const auto& info : kOps) {
        SCOPED_TRACE(info.name);
        // A new server for each operation, so that its connection count and received bytes belong
        // to this pass alone.
        qtest::RecordingServer plain;
        std::string reply;
        m_log.mark();
        // URL schemes are case-insensitive, so the upper-case form must be refused as well.
        for (const char* scheme : {"http://", "HTTP://"}) {
            EXPECT_EQ(call(info.op, scheme + plain.hostPort() + "/r", "u:p", "{}", reply, HttpSchemes::HttpsOnly), -1);
        }
        EXPECT_EQ(m_log.count(funcOf(info) + "Http curl perform fail. retcode : 1"), 2u);  // unsupported protocol
        EXPECT_EQ(plain.accepted(), 0u);
        // Without a scheme the transfer does connect, but it opens with TLS. The plain server
        // cannot complete the handshake, hence -1, and the bytes it received show that no HTTP
        // request went out in clear text.
        EXPECT_EQ(call(info.op, plain.hostPort() + "/r", "u:p", "{}", reply, HttpSchemes::HttpsOnly), -1);
        const std::string got = plain.received();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0], '\x16') << "a TLS handshake record";
        EXPECT_EQ(got.find("HTTP/1.1"), std::string::npos);

        tls.cloud().clear();
        tls.cloud().on(info.method, "/r", FakeReply{200, "ok", {}, 0});
        reply.clear();
        EXPECT_EQ(call(info.op, tls.hostPort() + "/r", "u:p", "{}", reply, HttpSchemes::HttpsOnly), 0);
        ASSERT_EQ(tls.cloud().count(), 1u);
        EXPECT_EQ(tls.cloud().last().authorization, info.authenticates ? "u:p" : "");

        qtest::RecordingServer guessed;
        // The same kind of address under the default schemes. Only the request line received
        // matters here, so the return code is ignored.
        call(info.op, guessed.hostPort() + "/r", "u:p", "{}", reply);
        EXPECT_NE(guessed.received().find(std::string(info.method) + " /r HTTP/1.1"), std::string::npos);
    }
}

TEST_F(HttpTest, RedirectsAreNotFollowed) {
    for (const auto& info : kOps) {
        SCOPED_TRACE(info.name);
        m_cloud.clear();
        m_cloud.on(info.method, "/from", FakeReply{302, "moved", {{"Location", "/to"}}, 0});
        std::string reply;
        // The 302 is handed back like any other status, with 0 and its own body. Following it
        // would have added a second request, for "/to".
        EXPECT_EQ(call(info.op, m_cloud.url() + "/from", nullptr, "{}", reply), 0);
        expectReplyCarries(info, reply, 302, "moved");
        EXPECT_EQ(m_cloud.count(), 1u);
    }
}

TEST_F(HttpTest, ParallelCallsKeepTheirOwnReplies) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 5;
    for (int t = 0; t < kThreads; ++t)
        m_cloud.on("GET", "/t" + std::to_string(t), FakeReply{200, "reply " + std::to_string(t), {}, 0});
    // Each thread writes only its own slot and the slots are read after the joins, so no lock is
    // needed.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while the threads are already
        // running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                std::string reply;
                if (CHttp::httpGetByAuth(m_cloud.url() + "/t" + std::to_string(t), "u:p", reply) != 0 ||
                    reply != "reply " + std::to_string(t))
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(m_cloud.count(), static_cast<size_t>(kThreads * kCalls));
}

// ---- the fake cloud itself ----

TEST(FakeCloudTest, RoutesMatchTheRawPathAndRecordEverything) {
    FakeCloud cloud;
    // The three kinds of route: a fixed reply on a path kept in its percent-encoded form, a JSON
    // reply whose route includes a query, and a list of replies given out in turn.
    cloud.on("GET", "/dev/a%2Fb%3Fc", FakeReply{200, "one segment", {}, 0});
    cloud.onJson("GET", "/live/x/Pull/Addr?Type=1", R"({"result":0})");
    cloud.onSequence("POST", "/seq", {FakeReply{200, "first", {}, 0}, FakeReply{500, "then", {}, 0}});

    std::string reply;
    EXPECT_EQ(CHttp::httpGetByAuth(cloud.url() + "/dev/a%2Fb%3Fc?k=v", "u:p", reply), 0);
    EXPECT_EQ(reply, "one segment");
    FakeRequest req = cloud.last();
    EXPECT_EQ(req.path, "/dev/a%2Fb%3Fc");
    EXPECT_EQ(req.query, "k=v");
    EXPECT_EQ(req.target, "/dev/a%2Fb%3Fc?k=v");
    EXPECT_EQ(req.authorization, "u:p");
    EXPECT_EQ(req.header("host"), cloud.hostPort());

    reply.clear();
    CHttp::httpGetByAuth(cloud.url() + "/dev/a/b%3Fc", nullptr, reply);  // a different path
    EXPECT_EQ(reply, "no route");

    reply.clear();
    CHttp::httpGetByAuth(cloud.url() + "/live/x/Pull/Addr?Type=1", nullptr, reply);
    EXPECT_EQ(reply, R"({"result":0})");
    EXPECT_EQ(cloud.last().path, "/live/x/Pull/Addr");
    reply.clear();
    // A route registered with a query matches that query only, so Type=2 finds nothing. The first
    // route has no query and accepted a request with "?k=v".
    CHttp::httpGetByAuth(cloud.url() + "/live/x/Pull/Addr?Type=2", nullptr, reply);
    EXPECT_EQ(reply, "no route");

    std::vector<std::string> seq;
    for (int i = 0; i < 3; ++i) {
        std::string r;
        CHttp::httpPostBody(cloud.url() + "/seq", "{}", r);
        seq.push_back(r);
    }
    // Once the list is used up, its last reply is repeated for further requests.
    EXPECT_EQ(seq, (std::vector<std::string>{"first", "then", "then"}));

    // One GET for the encoded path, one for the decoded one, two for the live address and three
    // POSTs make 7. Requests that found no route are recorded too.
    EXPECT_EQ(cloud.count(), 7u);
    EXPECT_EQ(cloud.count("POST", "/seq"), 3u);
    EXPECT_EQ(cloud.requests("GET", "/live/x/Pull/Addr").size(), 2u);
    EXPECT_EQ(cloud.requests()[1].path, "/dev/a/b%3Fc");
    cloud.clear();
    EXPECT_EQ(cloud.count(), 0u);
    // After clear(), last() gives an empty request.
    EXPECT_EQ(cloud.last().method, "");
}

TEST(FakeCloudTest, DelayedReplyArrivesAndResponderSeesTheRequest) {
    FakeCloud cloud;
    cloud.onRequest("PUT", "/echo", [](const FakeRequest& r) {
        // The reply's last field is its delay in milliseconds, here 200. The 201 still comes back
        // to the caller as 0.
        return FakeReply{201, r.method + " " + r.body, {{"X-Seen", r.header("content-type")}}, 200};
    });
    std::string reply;
    // PostAll is used because its reply shows the status line, which makes the 404 for the wrong
    // method visible.
    EXPECT_EQ(CHttp::httpPostAllByAuth(cloud.url() + "/echo", nullptr, "{}", reply), 0);
    EXPECT_EQ(reply.find("HTTP/1.1 404"), 0u);  // method is part of the route
    reply.clear();
    EXPECT_EQ(CHttp::httpPutAllByAuth(cloud.url() + "/echo", nullptr, "{\"z\":1}", reply), 0);
    EXPECT_EQ(reply, "PUT {\"z\":1}");
}

TEST(FakeCloudTest, ShutsDownWhileAClientWaits) {
    // Held by pointer so that the cloud can be destroyed in the middle of the test. The URL is
    // copied out first, because the client thread must not touch the cloud while it goes away.
    auto cloud = std::make_unique<FakeCloud>();
    // The delay of 60 seconds is far beyond the client's 10-second limit, so a shutdown that left
    // the connection open would show up as 114 instead of -1.
    cloud->on("GET", "/slow", FakeReply{200, "late", {}, 60000});
    const std::string url = cloud->url() + "/slow";
    int ret = 0;
    std::thread client([&] {
        std::string reply;
        ret = CHttp::httpGetByAuth(url, nullptr, reply);
    });
    while (cloud->count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cloud.reset();  // must neither hang nor answer
    client.join();
    EXPECT_EQ(ret, -1);  // connection closed without a reply (CURLE_GOT_NOTHING)
}

}  // namespace
