// The per-login keepalive registry of pull requests and the keepalive request built from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"

namespace {

// The path for the client identifier "cli/1", with its slash encoded.
const char kKeepAlivePath[] = "/KEVO/V1.0/Live/cli%2F1/Pull/Keepalive";

class KeepAliveTest : public qtest::LoginFixture {
protected:
    // Returns the export's own result, 1 for success and 0 for failure, so tests can assert on it.
    int add(const std::string& request, const std::string& live) {
        return QUORVA_AddKeepAlivePullStreamParam(m_login, request.c_str(), live.c_str());
    }
    // Folds the result and the text into one string: the live identifier, or "<fail>" if the
    // export did not return 1. The buffer starts with a marker, so a success that wrote nothing
    // would show as "untouched".
    std::string find(const std::string& request) {
        char sz[QUORVA_TEXT_LEN];
        std::strcpy(sz, "untouched");
        if (QUORVA_FindKeepAlivePullStreamParam(m_login, request.c_str(), sz) != 1) return "<fail>";
        return sz;
    }
};

// A second add of a known request returns 1 but changes nothing. To give a request another live
// identifier, it has to be deleted first.
TEST_F(KeepAliveTest, FirstLiveIdentifierOfARequestStays) {
    EXPECT_EQ(add("R1", "L1"), 1);
    EXPECT_EQ(add("R1", "L2"), 1);
    EXPECT_EQ(find("R1"), "L1");
}

TEST_F(KeepAliveTest, FindCopiesAtMost259Characters) {
    const std::string live(300, 'v');
    ASSERT_EQ(add("R1", live), 1);
    // Four bytes more than the size callers provide. Filled with 'x', they show whether the copy
    // or its closing NUL runs past the end.
    char sz[QUORVA_TEXT_LEN + 4];
    std::memset(sz, 'x', sizeof(sz));
    ASSERT_EQ(QUORVA_FindKeepAlivePullStreamParam(m_login, "R1", sz), 1);
    EXPECT_EQ(std::string(sz), live.substr(0, 259));
    EXPECT_EQ(sz[QUORVA_TEXT_LEN], 'x');
}

TEST_F(KeepAliveTest, UnknownIdentifiersFailWithTheirOwnCodes) {
    ASSERT_EQ(add("R1", "L1"), 1);
    char sz[QUORVA_TEXT_LEN];
    std::strcpy(sz, "untouched");
    EXPECT_EQ(QUORVA_FindKeepAlivePullStreamParam(m_login, "ghost", sz), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL);
    EXPECT_STREQ(sz, "untouched");
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::findKeepAlivePullStreamParam) Not find the request id : ghost"));

    // Sets aside the line logged by the failed find, so that the count of one below covers the
    // delete alone.
    m_log.mark();
    EXPECT_EQ(QUORVA_DeleteKeepAlivePullStreamParam(m_login, "ghost"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL);
    ASSERT_EQ(m_log.lines().size(), 1u) << "the export logs no line of its own";
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::deleteKeepAlivePullStreamParam) Not find the request id : ghost"));

    EXPECT_EQ(QUORVA_DeleteKeepAlivePullStreamParam(m_login, "R1"), 1);
    EXPECT_EQ(find("R1"), "<fail>");
}

TEST_F(KeepAliveTest, KeepaliveNamesEveryRequestInByteOrder) {
    // "ND" arrives as a string here and as a number in other tests. Both forms must be read.
    m_cloud.onJson("PUT", kKeepAlivePath, R"({"result":0,"data":{"ND":"30"}})");
    // Added out of order on purpose. The body lists them by byte value, and 'Z' (0x5A) comes
    // before 'a' (0x61).
    for (const char* id : {"b", "a", "Z"}) ASSERT_EQ(add(id, std::string("live-") + id), 1);
    unsigned int dwDelay = 0;
    ASSERT_EQ(QUORVA_KeepAlivePullStream(m_login, "cli/1", &dwDelay), 1);
    EXPECT_EQ(dwDelay, 30u);
    ASSERT_EQ(m_cloud.count(), 1u);
    const qtest::FakeRequest req = m_cloud.last();
    EXPECT_EQ(req.method, "PUT");
    EXPECT_EQ(req.target, kKeepAlivePath) << "the client identifier must stay one segment";
    EXPECT_EQ(req.body, R"({"RIL":["Z","a","b"]})");
    EXPECT_EQ(req.authorization, "user:secret");
    EXPECT_EQ(m_log.count("(QUORVA_KeepAlivePullStream)"), 0u) << "the export logs no success line";
}

// The cut to 31 characters applies to the request body only. The registry keeps the full 40 as its
// key, so find and delete need the identifier exactly as it was added.
TEST_F(KeepAliveTest, LongRequestIdIsSentCutButMatchedWhole) {
    m_cloud.onJson("PUT", kKeepAlivePath, R"({"result":0,"data":{"ND":5}})");
    const std::string id(40, 'q');
    const std::string idCut = id.substr(0, 31);
    ASSERT_EQ(add(id, "L40"), 1);
    unsigned int dwDelay = 0;
    ASSERT_EQ(QUORVA_KeepAlivePullStream(m_login, "cli/1", &dwDelay), 1);
    EXPECT_EQ(m_cloud.last().body, R"({"RIL":[")" + idCut + R"("]})");

    // The cut form that went to the server is not a key, so looking it up or deleting it fails and
    // leaves the entry alone.
    EXPECT_EQ(find(idCut), "<fail>");
    EXPECT_EQ(QUORVA_DeleteKeepAlivePullStreamParam(m_login, idCut.c_str()), 0);
    EXPECT_EQ(find(id), "L40");
    EXPECT_EQ(QUORVA_DeleteKeepAlivePullStreamParam(m_login, id.c_str()), 1);
}

TEST_F(KeepAliveTest, EmptyRegistrySendsNothing) {
    m_cloud.onJson("PUT", kKeepAlivePath, R"({"result":0,"data":{"ND":5}})");
    EXPECT_EQ(QUORVA_CleanKeepAlivePullStreamParam(m_login), 1) << "cleaning an empty registry is fine";
    ASSERT_EQ(add("R1", "L1"), 1);
    ASSERT_EQ(add("R2", "L2"), 1);
    EXPECT_EQ(QUORVA_CleanKeepAlivePullStreamParam(m_login), 1);
    EXPECT_EQ(find("R1"), "<fail>");

    m_log.mark();
    // The 9 is a marker: a failed keepalive must leave the caller's delay as it was.
    unsigned int dwDelay = 9;
    EXPECT_EQ(QUORVA_KeepAlivePullStream(m_login, "cli/1", &dwDelay), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_KEEPALIVE_FAIL);
    EXPECT_EQ(dwDelay, 9u);
    // The call fails before any request is made, and also without a log line, so the last error is
    // the only sign of the cause.
    EXPECT_EQ(m_cloud.count(), 0u);
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(KeepAliveTest, FailedKeepaliveLeavesDelayAndRegistry) {
    ASSERT_EQ(add("R1", "L1"), 1);
    struct Case {
        const char* reply;
        const char* line;
    };
    // A "result" other than 0 has its own code in the log, 22 for the 16 here. A success without
    // "data" and a text that is not JSON both give 9.
    const Case cases[] = {
        {R"({"result":16})", "Parse response fail, retcode : 22, url : "},
        {R"({"result":0})", "Parse response fail, retcode : 9, url : "},
        {"not json", "Parse response fail, retcode : 9, url : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_cloud.onJson("PUT", kKeepAlivePath, c.reply);
        m_log.mark();
        unsigned int dwDelay = 9;
        EXPECT_EQ(QUORVA_KeepAlivePullStream(m_login, "cli/1", &dwDelay), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_KEEPALIVE_FAIL);
        EXPECT_EQ(dwDelay, 9u);
        EXPECT_TRUE(m_log.contains(std::string("(ns_Zantor::CCloudBase::keepAlivePullStream) ") + c.line));
    }
    // A failed keepalive removes nothing, so the caller can try again with the same entries.
    EXPECT_EQ(find("R1"), "L1");

    // A reply without "ND" is a success that keeps the caller's delay.
    m_cloud.onJson("PUT", kKeepAlivePath, R"({"result":0,"data":{}})");
    unsigned int dwDelay = 9;
    EXPECT_EQ(QUORVA_KeepAlivePullStream(m_login, "cli/1", &dwDelay), 1);
    EXPECT_EQ(dwDelay, 9u);
}

TEST_F(KeepAliveTest, UnreachableServerGives108) {
    qtest::ClosedPort closed;
    void* login = loginTo(closed.url());
    ASSERT_NE(login, nullptr);
    ASSERT_EQ(QUORVA_AddKeepAlivePullStreamParam(login, "R1", "L1"), 1);
    unsigned int dwDelay = 9;
    EXPECT_EQ(QUORVA_KeepAlivePullStream(login, "c", &dwDelay), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_KEEPALIVE_FAIL);
    EXPECT_EQ(dwDelay, 9u);
    // The 200 in this line is the HTTP layer's code for a refused connection, not a status from a
    // server. The response is empty because none came.
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CCloudBase::keepAlivePullStream) Http Put Pull Stream Keep Alive fail, "
                       "retcode: 200, url: " +
                       closed.url() + "/KEVO/V1.0/Live/c/Pull/Keepalive, response: "));
    QUORVA_Logout(login);
}

// The same request identifier is added to one login and looked up in the other, where it must be
// unknown.
TEST_F(KeepAliveTest, RegistriesOfLoginsAreSeparate) {
    qtest::FakeCloud other;
    void* login2 = loginTo(other.url());
    ASSERT_NE(login2, nullptr);
    ASSERT_NE(login2, m_login);
    ASSERT_EQ(add("R1", "L1"), 1);
    char sz[QUORVA_TEXT_LEN];
    EXPECT_EQ(QUORVA_FindKeepAlivePullStreamParam(login2, "R1", sz), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL);
    QUORVA_Logout(login2);
}

// A change of the registry waits for a keepalive in flight, so the request always names the
// registry it was built from.
TEST_F(KeepAliveTest, AddWaitsForARunningKeepalive) {
    // Both flags are set in the fake cloud's responder and read by the test while the exchange is
    // still running, hence atomics.
    std::atomic<bool> received{false};
    std::atomic<bool> answered{false};
    m_cloud.onRequest("PUT", kKeepAlivePath, [&](const qtest::FakeRequest&) {
        received = true;
        // Holds the keepalive open so that the find and the add below run while it waits for its
        // answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        answered = true;
        qtest::FakeReply reply;
        reply.body = R"({"result":0,"data":{"ND":7}})";
        return reply;
    });
    ASSERT_EQ(add("R1", "L1"), 1);

    int iKeepAlive = -1;
    unsigned int dwDelay = 0;
    std::thread keeper([&] { iKeepAlive = QUORVA_KeepAlivePullStream(m_login, "cli/1", &dwDelay); });
    // Waits at most 1000 times 5 ms, about five seconds, so that a keepalive that never arrives
    // fails the test and does not hang it.
    for (int i = 0; i < 1000 && !received; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!received) {
        // FAIL returns from the test, and destroying a thread that was not joined ends the whole
        // process. The thread also writes to locals of this function.
        keeper.join();
        FAIL() << "the keepalive never reached the cloud";
    }

    // A find is a reader and runs beside the keepalive.
    EXPECT_EQ(find("R1"), "L1");
    // Expected to block until the keepalive has its answer, since it changes the registry.
    ASSERT_EQ(add("R2", "L2"), 1);
    // Must be read between the add and the join. After the join the flag would be true even if the
    // add had not waited.
    const bool bAnsweredBeforeAdd = answered.load();
    keeper.join();
    EXPECT_TRUE(bAnsweredBeforeAdd) << "the add changed the registry while the keepalive was in flight";
    EXPECT_EQ(iKeepAlive, 1);
    EXPECT_EQ(dwDelay, 7u);
    // R2 was added too late for this request and is in the registry only for the next one.
    EXPECT_EQ(m_cloud.last().body, R"({"RIL":["R1"]})");
    EXPECT_EQ(find("R2"), "L2");
}

TEST_F(KeepAliveTest, ArgumentChecks) {
    unsigned int dwDelay = 0;
    char sz[QUORVA_TEXT_LEN];
    EXPECT_EQ(QUORVA_KeepAlivePullStream(m_login, "c", nullptr), 0);
    // A rejected null pointer is logged under the export's name together with the name of the
    // parameter.
    EXPECT_TRUE(m_log.contains("(QUORVA_KeepAlivePullStream) Invalid param, pdwNextDelay : "));
    EXPECT_EQ(QUORVA_AddKeepAlivePullStreamParam(m_login, "R", nullptr), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_AddKeepAlivePullStreamParam) Invalid param, pszLiveId : "));
    EXPECT_EQ(QUORVA_FindKeepAlivePullStreamParam(m_login, nullptr, sz), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindKeepAlivePullStreamParam) Invalid param, pszRequestId : "));
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);

    // The address of a local variable is no login handle. The exports must recognise that and
    // report it as not found, which is a different error from an invalid parameter.
    int notALogin = 0;
    EXPECT_EQ(QUORVA_CleanKeepAlivePullStreamParam(&notALogin), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(QUORVA_KeepAlivePullStream(&notALogin, "c", &dwDelay), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    // Each call above was turned down before anything was sent.
    EXPECT_EQ(m_cloud.count(), 0u);
}

}  // namespace
