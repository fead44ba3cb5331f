// Account login and logout: the login request, its retry, the preset and skipped logins,
// the address the cloud hands back, duplicate logins and calls racing a logout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"
#include "mem_management.h"

using qtest::FakeCloud;
using qtest::FakeReply;
using qtest::Ptr;

namespace {

// md5("secret")
const char* const kSecretMd5 = "5eb65d433a752f20d1da4eb86c784c8a";

// Builds the record each test logs in with. Zero-initialisation leaves the preset, skip and digest
// flags at 0, so a test sets the one it needs afterwards. snprintf cuts text that is too long and
// still terminates it, so an oversized argument is shortened without any error.
QUORVA_ACCOUNT_INFO_S Account(const std::string& url, const char* user, const char* password) {
    QUORVA_ACCOUNT_INFO_S st{};
    std::snprintf(st.szUrl, sizeof(st.szUrl), "%s", url.c_str());
    std::snprintf(st.szUserName, sizeof(st.szUserName), "%s", user);
    std::snprintf(st.szPassword, sizeof(st.szPassword), "%s", password);
    return st;
}

// Sets only the body and the delay; the status keeps FakeReply's default. A non-zero delayMs keeps
// the caller waiting inside its request, which the logout race test depends on.
FakeReply Json(const std::string& body, int delayMs = 0) {
    FakeReply reply;
    reply.body = body;
    reply.delayMs = delayMs;
    return reply;
}

const char* const kOneDevice = R"({"result":0,"data":[{"n":"dev1","sn":"SN1"}]})";

// Adds only the expected request text; the fake cloud m_cloud and the captured log m_log come from
// the base fixture.
class LoginTest : public qtest::TrackedSdkFixture {
protected:
    // The result is compared as a whole string, so field order and spacing count: a request with
    // the same fields in another order fails. p is the password as transmitted, digest or plain
    // depending on the attempt.
    std::string body(const std::string& user, const std::string& p) const {
        return R"({"cf":"false","u":")" + user + R"(","p":")" + p + R"(","t":"Register"})";
    }
};

}  // namespace

TEST_F(LoginTest, SendsRegisterWithHashedPasswordAndKeepsWhatTheCloudReturns) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"u":"Alice"}})");
    m_cloud.onJson("GET", "/v2/m", kOneDevice);
    QUORVA_ACCOUNT_INFO_S acc = Account(m_cloud.url(), "alice", "secret");
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);

    // Stops the test here if no request arrived, since the next line indexes the first one.
    ASSERT_EQ(m_cloud.count(), 1u);
    const auto req = m_cloud.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v2/s");
    EXPECT_EQ(req.body, body("alice", kSecretMd5));
    EXPECT_FALSE(req.hasHeader("Authorization"));
    // The log line keeps the name the caller typed, "alice", although the reply renamed the
    // account to "Alice".
    EXPECT_TRUE(m_log.contains("Login cloud succeed, Url : " + m_cloud.url() +
                               ", User name : alice, userID : " + Ptr(login) + ", IsPresetAccountFlag : 0 "));

    // Later requests carry the user name the cloud returned and the digest that was accepted;
    // without "sa" they go to the address given to the login.
    void* find = QUORVA_FindCloudDevList(login);
    ASSERT_NE(find, nullptr);
    // The capital A tells the two sources apart: "alice" here would mean that the reply's name was
    // ignored.
    EXPECT_EQ(m_cloud.last().authorization, std::string("Alice:") + kSecretMd5);
    EXPECT_EQ(QUORVA_FindCloseDevList(find), 1);
    EXPECT_EQ(QUORVA_Logout(login), 1);
}

TEST_F(LoginTest, RejectedDigestIsRetriedWithThePlainPassword) {
    // The first reply refuses the digest, the second accepts the retry. The accepting reply has an
    // empty data object, so no user name comes back and the typed one must stay in use.
    m_cloud.onSequence("POST", "/v2/s", {Json(R"({"result":16})"), Json(R"({"result":0,"data":{}})")});
    m_cloud.onJson("GET", "/v2/m", kOneDevice);
    QUORVA_ACCOUNT_INFO_S acc = Account(m_cloud.url(), "alice", "secret");
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);
    ASSERT_EQ(m_cloud.count(), 2u);
    // Order matters: the digest goes out first, and the plain password only after it was refused.
    EXPECT_EQ(m_cloud.requests()[0].body, body("alice", kSecretMd5));
    EXPECT_EQ(m_cloud.requests()[1].body, body("alice", "secret"));

    void* find = QUORVA_FindCloudDevList(login);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(m_cloud.last().authorization, "alice:secret") << "the accepted (plain) password must be kept";
    EXPECT_EQ(QUORVA_Logout(login), 1);
}

// Each case gets an answer to the digest, even if an unusable one, so the plain retry always
// follows and its outcome decides the last error.
TEST_F(LoginTest, BothAttemptsFailingReportTheSecondCode) {
    struct Case {
        const char* name;
        std::vector<FakeReply> replies;
        unsigned int code;
    };
    // A one-entry reply list has to serve both attempts. In "second code wins" the digest gets 16
    // and the retry 18, so 18 is reported. An unlisted result such as 99 falls back to the general
    // failure, while a success without data counts as a parse failure.
    const Case cases[] = {
        {"wrong password twice", {Json(R"({"result":16})")}, QUORVA_ERR_USER_PWD_NOT_MATCH},
        {"second code wins", {Json(R"({"result":16})"), Json(R"({"result":18})")}, QUORVA_ERR_CLOUD_RESULT_18},
        {"unlisted result", {Json(R"({"result":99})")}, QUORVA_ERR_FAIL},
        {"no data", {Json(R"({"result":0})")}, QUORVA_ERR_PARSE_FAIL},
        {"not json", {Json("<html>busy</html>")}, QUORVA_ERR_PARSE_FAIL},
        {"an HTTP error status is an answer too", {FakeReply{503, "busy", {}, 0}}, QUORVA_ERR_PARSE_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the previous case, so that the count of 2 below covers this case
        // alone.
        m_cloud.clear();
        m_cloud.onSequence("POST", "/v2/s", c.replies);
        m_log.mark();
        QUORVA_ACCOUNT_INFO_S acc = Account(m_cloud.url(), "alice", "secret");
        EXPECT_EQ(QUORVA_Login(&acc), nullptr);
        EXPECT_EQ(QUORVA_GetLastError(), c.code);
        // Two requests even for HTML or a 503: any answer leads to the retry, in contrast to the
        // test where no answer comes.
        EXPECT_EQ(m_cloud.count(), 2u);
        const std::string code = std::to_string(c.code);
        EXPECT_TRUE(m_log.contains("(ns_Zantor::CQuorvaBase::loginCloud) Login cloud fail, retcode : " + code +
                                   ", url : " + m_cloud.url() + ", user name : alice"));
        EXPECT_TRUE(m_log.contains("(QUORVA_Login) Login cloud count fail, retcode : " + code));
    }
}

TEST_F(LoginTest, UnreachableCloudGives200) {
    qtest::ClosedPort closed;
    QUORVA_ACCOUNT_INFO_S acc = Account(closed.url(), "alice", "secret");
    EXPECT_EQ(QUORVA_Login(&acc), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_SERVER_FAIL);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CCloudBase::loginCloud) Http Post Login cloud fail, retcode : 200"));
}

// Nothing refused the digest when no answer came: the password is not sent again unchanged
// (to whoever answers next), and a stalled cloud costs one time-out, not two.
TEST_F(LoginTest, NoAnswerToTheDigestSendsNoPlainPassword) {
    qtest::ClosedPort closed;
    qtest::RawReplyServer hangsUp("");  // reads the request, closes without a word
    qtest::SilentServer silent;
    // The lambdas refer to the servers above, which therefore have to outlive this table. The
    // closed port has no server that could count connections, so its entry is nullptr and the
    // check at the end of the loop is skipped.
    const struct {
        const char* name;
        std::string url;
        unsigned int code;
        std::function<size_t()> accepted;
    } kCases[] = {
        {"no connection", closed.url(), QUORVA_ERR_CONNECT_SERVER_FAIL, nullptr},
        {"connection closed unanswered", hangsUp.url(), QUORVA_ERR_SYSTEM_FAIL, [&] { return hangsUp.accepted(); }},
        {"no answer in time", silent.url(), QUORVA_ERR_TIMEOUT, [&] { return silent.accepted(); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        m_log.mark();
        QUORVA_ACCOUNT_INFO_S acc = Account(c.url, "alice", "secret");
        EXPECT_EQ(QUORVA_Login(&acc), nullptr);
        EXPECT_EQ(QUORVA_GetLastError(), c.code);
        // The line is written once per failed exchange, so a second attempt would make it 2. For
        // the closed port this is the only evidence that no retry took place.
        EXPECT_EQ(m_log.count("(ns_Zantor::CCloudBase::loginCloud) Http Post Login cloud fail, retcode : " +
                              std::to_string(static_cast<int>(c.code))),
                  1u);
        if (c.accepted) {
            EXPECT_EQ(c.accepted(), 1u);
        }
    }
}

// A result of 16 would normally trigger the plain retry. With the flag set there is nothing else
// to try, so the refusal is final after one request.
TEST_F(LoginTest, DigestFlagSendsOneRequestWithThePasswordUnchanged) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":16})");
    QUORVA_ACCOUNT_INFO_S acc = Account(m_cloud.url(), "alice", kSecretMd5);
    acc.dwPasswdIsDigest = 1;
    EXPECT_EQ(QUORVA_Login(&acc), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_USER_PWD_NOT_MATCH);
    ASSERT_EQ(m_cloud.count(), 1u);
    EXPECT_EQ(m_cloud.requests()[0].body, body("alice", kSecretMd5));

    // The password field holds at most 63 characters.
    m_cloud.clear();
    const std::string longPwd(100, 'x');
    // Account cuts the 100 characters to 63 plus the terminator. Assigning a fresh record also
    // resets the digest flag, which is why it is set again; without it the first request would
    // carry an MD5 digest instead of the text.
    acc = Account(m_cloud.url(), "alice", longPwd.c_str());
    acc.dwPasswdIsDigest = 1;
    EXPECT_EQ(QUORVA_Login(&acc), nullptr);
    ASSERT_EQ(m_cloud.count(), 1u);
    EXPECT_EQ(m_cloud.requests()[0].body, body("alice", std::string(63, 'x')));
}

TEST_F(LoginTest, PresetAndSkippedLoginsSendNothing) {
    m_cloud.onJson("GET", "/v2/m", kOneDevice);

    // Empty credentials on a preset record make the SDK fill in its built-in pair, which shows up
    // in the log line and in the Authorization header below.
    QUORVA_ACCOUNT_INFO_S preset = Account(m_cloud.url(), "", "");
    preset.dwIsPresetAccount = 1;
    void* presetLogin = QUORVA_Login(&preset);
    ASSERT_NE(presetLogin, nullptr);
    // Checked before the device list call, which does send a request.
    EXPECT_EQ(m_cloud.count(), 0u);
    EXPECT_TRUE(
        m_log.contains("User name : noaccount_default, userID : " + Ptr(presetLogin) + ", IsPresetAccountFlag : 1 "));
    void* find = QUORVA_FindCloudDevList(presetLogin);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(m_cloud.last().authorization, "noaccount_default:5f3a9e0b7c21d4486e9fa0b3c7d15e2a");

    // A preset record with its own credentials keeps them, and is not logged in either.
    m_cloud.clear();
    QUORVA_ACCOUNT_INFO_S named = Account(m_cloud.url(), "bob", "pw");
    named.dwIsPresetAccount = 1;
    void* namedLogin = QUORVA_Login(&named);
    ASSERT_NE(namedLogin, nullptr);
    EXPECT_EQ(m_cloud.count(), 0u);
    // Still answered after the clear above: clearing forgets the recorded requests, not the
    // scripted replies.
    ASSERT_NE(QUORVA_FindCloudDevList(namedLogin), nullptr);
    // No login exchange took place, so the password is used as given, not as a digest: "bob:pw".
    EXPECT_EQ(m_cloud.last().authorization, "bob:pw");

    m_cloud.clear();
    QUORVA_ACCOUNT_INFO_S skip = Account(m_cloud.url(), "carol", "pw");
    skip.dwSkipCloudLogin = 1;
    void* skipLogin = QUORVA_Login(&skip);
    ASSERT_NE(skipLogin, nullptr);
    EXPECT_EQ(m_cloud.count(), 0u);

    // Logout succeeds for all three handles although the cloud never saw a login for them.
    for (void* login : {presetLogin, namedLogin, skipLogin}) EXPECT_EQ(QUORVA_Logout(login), 1);
}

// Two fake clouds run side by side, one at the login address and one at the address named in the
// reply, and the request counts show which of them was used.
TEST_F(LoginTest, ServiceAddressOfTheReplyBecomesTheBaseOfLaterRequests) {
    FakeCloud service;
    service.onJson("GET", "/v2/m", kOneDevice);
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"u":"alice","sa":")" + service.url() + R"("}})");
    // The login address can answer the list request too, so a misdirected one would appear as a
    // count of 2 on m_cloud and 0 on service.
    m_cloud.onJson("GET", "/v2/m", R"({"result":0,"data":[]})");
    QUORVA_ACCOUNT_INFO_S acc = Account(m_cloud.url(), "alice", "secret");
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);

    void* find = QUORVA_FindCloudDevList(login);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(m_cloud.count(), 1u) << "only the login may reach the address given to QUORVA_Login";
    ASSERT_EQ(service.count("GET", "/v2/m"), 1u);
    EXPECT_EQ(service.last().authorization, std::string("alice:") + kSecretMd5);
    EXPECT_EQ(QUORVA_Logout(login), 1);
}

// An "sa" that is present but empty must behave like a missing one: the list request goes to the
// login address.
TEST_F(LoginTest, EmptyServiceAddressKeepsTheLoginUrl) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"u":"alice","sa":""}})");
    m_cloud.onJson("GET", "/v2/m", kOneDevice);
    QUORVA_ACCOUNT_INFO_S acc = Account(m_cloud.url(), "alice", "secret");
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);

    void* find = QUORVA_FindCloudDevList(login);
    ASSERT_NE(find, nullptr) << "an empty \"sa\" sent later requests to no host";
    EXPECT_EQ(m_cloud.count("GET", "/v2/m"), 1u);
    EXPECT_EQ(QUORVA_FindCloseDevList(find), 1);
    EXPECT_EQ(QUORVA_Logout(login), 1);
}

// The handle is shared without counting the logins: two logins return the same pointer, and the
// first logout ends it for both holders.
TEST_F(LoginTest, DuplicateLoginSharesTheHandleAndOneLogoutEndsIt) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"u":"alice"}})");
    QUORVA_ACCOUNT_INFO_S acc = Account(m_cloud.url(), "alice", "secret");
    void* first = QUORVA_Login(&acc);
    ASSERT_NE(first, nullptr);
    m_log.mark();
    void* second = QUORVA_Login(&acc);
    EXPECT_EQ(second, first);
    EXPECT_EQ(m_cloud.count(), 1u) << "a duplicate login sends nothing";
    // Fetches the whole line, because the level tag has to be on the same line as the message.
    const std::string line = m_log.find("The device is exist, userID : " + Ptr(first));
    EXPECT_NE(line.find("[WAR]"), std::string::npos) << line;

    // Another password is another login.
    QUORVA_ACCOUNT_INFO_S other = Account(m_cloud.url(), "alice", "other");
    // Address and user name are the same as before, so the password must be part of what makes two
    // logins equal.
    void* third = QUORVA_Login(&other);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, first);

    EXPECT_EQ(QUORVA_Logout(first), 1);
    EXPECT_TRUE(m_log.contains("Login out succeed, userID : " + Ptr(first)));
    m_log.mark();
    // second equals first, so this is a repeated logout of an ended handle: it returns 0 and sets
    // an error.
    EXPECT_EQ(QUORVA_Logout(second), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_TRUE(m_log.contains("(QUORVA_Logout) Not find the cloudID : " + Ptr(first)));
    // The other login of the same user is untouched by the logout of the first.
    EXPECT_EQ(QUORVA_Logout(third), 1);
}

// The login itself is skipped, so the final count of 0 proves that the calls on the ended handle
// were turned down before any request went out.
TEST_F(LoginTest, CallsOnALoggedOutHandleGive103) {
    QUORVA_ACCOUNT_INFO_S acc = Account(m_cloud.url(), "alice", "secret");
    acc.dwSkipCloudLogin = 1;
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);
    ASSERT_EQ(QUORVA_Logout(login), 1);
    m_log.mark();

    EXPECT_EQ(QUORVA_FindCloudDevList(login), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindCloudDevList) Not find the device userID : " + Ptr(login)));
    QUORVA_CLOUD_DEV_BASE_S base{};
    EXPECT_EQ(QUORVA_AddDevice(login, "REG", "cam", &base), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(m_cloud.count(), 0u);
}

TEST_F(LoginTest, CallsRunningDuringALogoutFinishAndLaterCallsGive103) {
    // Both calls are held inside their HTTP exchange while a third thread logs out.
    m_cloud.on("GET", "/v2/m", Json(kOneDevice, 300));
    // AddDevice posts to the same path as a login. Because the login is skipped, this reply can
    // only go to the adder thread.
    m_cloud.on("POST", "/v2/s", Json(R"({"result":0,"data":{"sn":"SN7","n":"dev7"}})", 300));
    QUORVA_ACCOUNT_INFO_S acc = Account(m_cloud.url(), "alice", "secret");
    acc.dwSkipCloudLogin = 1;
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);
    // Baseline taken while the login is alive. After the logout and both joins the count must be
    // exactly one lower, which also fails if the discarded device list stays allocated.
    const uint32_t memWithLogin = ns_Zantor::MEM_GetUsrMemCount();

    // Starts as a non-null pointer so that the nullptr expected at the end can only come from the
    // call. The other results start at values the test does not expect for the same reason.
    void* find = &acc;
    unsigned int findError = 0;
    int added = -1;
    QUORVA_CLOUD_DEV_BASE_S base{};
    std::thread lister([&] {
        find = QUORVA_FindCloudDevList(login);
        // Read in the thread that made the call, straight after it, so that the code belongs to
        // that call.
        findError = QUORVA_GetLastError();
    });
    std::thread adder([&] { added = QUORVA_AddDevice(login, "REG7", "cam", &base); });
    // Waits until both requests have reached the cloud; their replies are held for 300 ms, which
    // is the window for the logout. The deadline turns a request that never arrives into a failed
    // check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_cloud.count() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Between starting the threads and joining them only EXPECT is used. A failing ASSERT would
    // return from the test, and destroying a std::thread that is still joinable terminates the
    // process.
    EXPECT_EQ(m_cloud.count(), 2u) << "both calls should be inside their exchange";
    int loggedOut = -1;
    // Joined at once, so loggedOut is complete when it is read and the next call certainly comes
    // after the logout.
    std::thread([&] { loggedOut = QUORVA_Logout(login); }).join();
    EXPECT_EQ(loggedOut, 1);
    EXPECT_EQ(QUORVA_FindCloudDevList(login), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    lister.join();
    adder.join();

    // The add was already under way, so it completes as usual and fills base from the reply:
    // "dev7" becomes the device user name.
    EXPECT_EQ(added, 1);
    EXPECT_STREQ(base.szDevUserName, "dev7");
    // The list has no login left to be registered on: it is destroyed, not handed out.
    EXPECT_EQ(find, nullptr);
    EXPECT_EQ(findError, QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(QUORVA_ModifyDevName(login, "dev7", "x"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    // Compared only after both joins, because a running call may keep the login object alive past
    // the logout.
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), memWithLogin - 1) << "the login object outlived its last call";
}

namespace {

// Does nothing; it only supplies a non-null callback, so that the call gets past the parameter
// check.
void IgnoreCloudTime(void*, const char*, long long) {}

TEST_F(LoginTest, CloudTimeCallbackIsRefusedWithoutALastError) {
    void* login = qtest::LoginTo(m_cloud.url());
    ASSERT_NE(login, nullptr);
    // The handle is valid here, so the missing callback alone causes the refusal.
    EXPECT_EQ(QUORVA_SetCloudTimeCallBack(login, nullptr, "user", 0, 0, 0), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("Invalid param, cbCloudTimeCallBack : (nil)"));
    // The address of a local variable is a non-null handle that no login returned, so it must be
    // reported as not found.
    int unknown = 0;
    EXPECT_EQ(QUORVA_SetCloudTimeCallBack(&unknown, IgnoreCloudTime, "user", 0, 0, 0), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);

    // A registration is always refused, and the refusal sets no last error.
    EXPECT_EQ(QUORVA_SetClientID(nullptr), 0);  // leaves 5 as the last error
    // The not-found code from the previous check was replaced on purpose just before. If this
    // refusal set an error of its own, the invalid-parameter code would no longer be there on the
    // next line.
    EXPECT_EQ(QUORVA_SetCloudTimeCallBack(login, IgnoreCloudTime, "user", 1, 2, 3), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_SetCloudTimeCallBack) Set cloud time callback fail, userID : " + qtest::Ptr(login) + " "));
    // Covers the LoginTo helper as well as the three registrations: none of them contacts the
    // cloud.
    EXPECT_EQ(m_cloud.count(), 0u);
}

}  // namespace
