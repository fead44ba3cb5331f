// Mobile information, binding and release of devices for the no-account user, and the renewal
// of the no-account credentials when the cloud refuses them.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "CloudBase.h"
#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"
#include "md5.h"

using ns_Zantor::CCloudBase;
using qtest::FakeCloud;
using qtest::FakeReply;
using qtest::FakeRequest;

namespace {

// The credentials a preset login starts with. Tests compare them with "u" and "p" in the request
// bodies, before a renewal and after a failed one.
const char* const kPresetUser = "noaccount_default";
const char* const kPresetPwd = "5f3a9e0b7c21d4486e9fa0b3c7d15e2a";

// The closing quote is part of the search text, so "UpdateNoAccount" does not match
// "UpdateNoAccountDevInfo". The match also relies on bodies written without spaces around the
// colon.
bool IsCommand(const FakeRequest& req, const char* pszType) {
    return req.body.find(std::string("\"t\":\"") + pszType + "\"") != std::string::npos;
}

// Reads one top-level text member. Text that does not parse, a missing key and a value that is not
// a string all give an empty result, so callers cannot tell these apart.
std::string Member(const std::string& json, const char* key) {
    cJSON* root = cJSON_Parse(json.c_str());
    std::string value;
    const cJSON* item = cJSON_GetObjectItem(root, key);
    if (cJSON_IsString(item)) value = item->valuestring;
    // The value was copied into a std::string above, because deleting the tree frees the text it
    // came from.
    cJSON_Delete(root);
    return value;
}

// The three flags are chosen to differ: 2, 1 and 0 are expected in the body as "false", "true" and
// "false".
QUORVA_MOBILE_INFO_S SampleMobile() {
    QUORVA_MOBILE_INFO_S st{};
    std::strcpy(st.szPm, "Pixel 8");
    std::strcpy(st.szMo, "android");
    std::strcpy(st.szMv, "14");
    st.dwDf = 2;
    st.dwJf = 1;
    std::strcpy(st.szJn, "jn-1");
    std::strcpy(st.szAl, "en");
    std::strcpy(st.szV, "3.2.1");
    st.dwPf = 0;
    return st;
}

QUORVA_NO_ACCOUNT_INFO_S SampleDevice() {
    QUORVA_NO_ACCOUNT_INFO_S st{};
    std::strcpy(st.szDeviceSN, "SN0001");
    std::strcpy(st.szDevName, "Front door");
    return st;
}

// The client ID given here is what the tests expect as "mi" in the bodies and inside the renewal
// digest.
class NoAccountTest : public qtest::ClientFixture {
protected:
    NoAccountTest() : ClientFixture("client-42") {}

    // POST /v2/s answered by command: the renewal hands out new credentials, every other
    // command gets `commandReplies` in order (the last one repeating).
    void scriptCommands(std::vector<std::string> commandReplies,
                        std::string renewal = R"({"result":0,"data":{"u":"nu-7","p":"np-7"}})") {
        // The counter is on the heap because the handler outlives this function. A lambda that
        // captures by value cannot change its own copies, but it can change what the pointer
        // refers to, and copies of the handler share one count.
        auto next = std::make_shared<size_t>(0);
        m_cloud.onRequest("POST", "/v2/s", [=](const FakeRequest& req) {
            FakeReply reply;
            // A renewal does not advance the counter. With two scripted replies, the refused
            // command gets the first, the renewal its own answer, and the repeated command the
            // second.
            if (IsCommand(req, "UpdateNoAccount")) {
                reply.body = renewal;
            } else {
                size_t i = (*next)++;
                // The index is clamped to the last entry: with one reply, calls 0, 1 and 2 all get
                // entry 0. The list must hold at least one reply, since size() - 1 would wrap
                // around on an empty one.
                reply.body = commandReplies[std::min(i, commandReplies.size() - 1)];
            }
            return reply;
        });
    }
};

}  // namespace

TEST_F(NoAccountTest, MobileInfoSendsItsMembersInOrderAndReadsTheLimits) {
    void* h = login(false);
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"lim":{"tu":"5","rt":"17","pn":"300"}}})");
    QUORVA_MOBILE_INFO_S stMobile = SampleMobile();
    QUORVA_CLOUD_LIMIT_INFO_S stLimit{};
    ASSERT_EQ(QUORVA_ReportMobileInfo(h, &stMobile, &stLimit), 1);

    // One report makes exactly one request, and the login before it adds none to the count.
    ASSERT_EQ(m_cloud.count(), 1u);
    const FakeRequest req = m_cloud.last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v2/s");
    // This command carries the user name and password in the body as "u" and "p", so the
    // authorization header stays empty.
    EXPECT_EQ(req.authorization, "");
    // dwDf 2 is no "true": only 1 is.
    EXPECT_EQ(req.body, R"({"t":"MobileInfo","mi":"client-42","pm":"Pixel 8","mo":"android","mv":"14","df":"false",)"
                        R"("jf":"true","p":"pw","u":"alice","jn":"jn-1","al":"en","pf":"false","v":"3.2.1"})");
    // The cloud sends the limits as texts such as "5", and the call turns them into numbers.
    EXPECT_EQ(stLimit.dwTu, 5);
    EXPECT_EQ(stLimit.dwRt, 17);
    EXPECT_EQ(stLimit.dwPn, 300);
}

TEST_F(NoAccountTest, MobileInfoLimitsDefaultToZero) {
    void* h = login(false);
    QUORVA_MOBILE_INFO_S stMobile = SampleMobile();

    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{}})");
    // Starting from 11, 12 and 13 proves that the zeros below are written by the call and were not
    // there before.
    QUORVA_CLOUD_LIMIT_INFO_S stLimit{11, 12, 13};
    // A reply without "lim" still counts as success. It leaves only a warning in the log.
    ASSERT_EQ(QUORVA_ReportMobileInfo(h, &stMobile, &stLimit), 1);
    EXPECT_EQ(stLimit.dwTu, 0);
    EXPECT_EQ(stLimit.dwRt, 0);
    EXPECT_EQ(stLimit.dwPn, 0);
    EXPECT_TRUE(m_log.contains("[WAR][CloudBase:"));
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CCloudBase::reportMobileInfo) parseResponse:ReportmobileInfo.lim Not Found"));

    // A member left out of "lim" is 0, not the value read before it.
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"lim":{"tu":"4"}}})");
    // Set again before each call, or zeros left by the previous one would hide a member that is
    // not written.
    stLimit = {11, 12, 13};
    ASSERT_EQ(QUORVA_ReportMobileInfo(h, &stMobile, &stLimit), 1);
    EXPECT_EQ(stLimit.dwTu, 4);
    EXPECT_EQ(stLimit.dwRt, 0);
    EXPECT_EQ(stLimit.dwPn, 0);

    // The limits are decimal texts: a JSON number is no text and reads as 0.
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"lim":{"tu":5,"rt":"6","pn":7}}})");
    stLimit = {11, 12, 13};
    ASSERT_EQ(QUORVA_ReportMobileInfo(h, &stMobile, &stLimit), 1);
    EXPECT_EQ(stLimit.dwTu, 0);
    // The text between two numbers is still read: an unusable member does not stop the others.
    EXPECT_EQ(stLimit.dwRt, 6);
    EXPECT_EQ(stLimit.dwPn, 0);
}

TEST_F(NoAccountTest, BindingAndCancelBodies) {
    void* h = login(false);
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{}})");
    QUORVA_NO_ACCOUNT_INFO_S stDev = SampleDevice();
    const std::string ki = m_cloud.hostPort();  // "http://" taken off

    ASSERT_EQ(QUORVA_NoAccountBinding(h, &stDev), 1);
    ASSERT_EQ(QUORVA_NoAccountCancel(h, &stDev), 1);
    const auto reqs = m_cloud.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target, "/v2/s");
    // The body is compared as exact text, so the order of the members is fixed too. Only the
    // binding sends the device name "n"; the cancel body below goes without it.
    EXPECT_EQ(reqs[0].body, R"({"t":"UpdateNoAccountDevInfo","n":"Front door","sn":"SN0001","mi":"client-42",)"
                            R"("p":"pw","u":"alice","ki":")" +
                                ki + R"("})");
    EXPECT_EQ(reqs[1].target, "/v2/s");
    // The command name has a lower-case "b" in the middle, and the comparison is exact.
    EXPECT_EQ(reqs[1].body,
              R"({"t":"Cancelbinding","sn":"SN0001","mi":"client-42","p":"pw","u":"alice","ki":")" + ki + R"("})");
}

TEST_F(NoAccountTest, CloudHostText) {
    EXPECT_EQ(CCloudBase::noAccountHostText("http://cloud.example:8080"), "cloud.example:8080");
    EXPECT_EQ(CCloudBase::noAccountHostText("https://cloud.example"), "https://cloud.example");
    EXPECT_EQ(CCloudBase::noAccountHostText("cloud.example"), "cloud.example");
    EXPECT_EQ(CCloudBase::noAccountHostText("http://" + std::string(80, 'h')), std::string(63, 'h'));
}

TEST_F(NoAccountTest, ArgumentChecksAndUnknownLogin) {
    void* h = login(false);
    QUORVA_MOBILE_INFO_S stMobile = SampleMobile();
    QUORVA_CLOUD_LIMIT_INFO_S stLimit{};
    QUORVA_NO_ACCOUNT_INFO_S stDev = SampleDevice();
    // The calls run while this array is being filled, one after another in the order written. The
    // loop below only looks at the stored results and the log.
    struct Case {
        int ret;
        const char* line;
    } cases[] = {
        {QUORVA_ReportMobileInfo(nullptr, &stMobile, &stLimit),
         "(QUORVA_ReportMobileInfo) Invalid param, lpUserID : (nil)"},
        {QUORVA_ReportMobileInfo(h, nullptr, &stLimit),
         "(QUORVA_ReportMobileInfo) Invalid param, pstMobileInfo : (nil)"},
        {QUORVA_ReportMobileInfo(h, &stMobile, nullptr),
         "(QUORVA_ReportMobileInfo) Invalid param, pstCloudLimitInfo : (nil)"},
        {QUORVA_NoAccountBinding(h, nullptr), "(QUORVA_NoAccountBinding) Invalid param, pstNoAccountInfo : (nil)"},
        {QUORVA_NoAccountCancel(nullptr, &stDev), "(QUORVA_NoAccountCancel) Invalid param, lpUserID : (nil)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ret, 0) << c.line;
        EXPECT_TRUE(m_log.contains(c.line)) << c.line;
    }
    // This reflects the last call in the array only, since all of them have run by now.
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);

    // The address of a local variable is not null, so it passes the argument check, but it belongs
    // to no login. That gives "not found" instead of "invalid param".
    int dummy = 0;
    EXPECT_EQ(QUORVA_NoAccountBinding(&dummy, &stDev), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    // None of the refused calls, nor the one with the unknown login, may reach the cloud.
    EXPECT_EQ(m_cloud.count(), 0u);
}

TEST_F(NoAccountTest, TransportAndCloudFailuresReachTheHost) {
    qtest::ClosedPort closed;
    void* h = login(false, closed.url());
    QUORVA_NO_ACCOUNT_INFO_S stDev = SampleDevice();
    EXPECT_EQ(QUORVA_NoAccountCancel(h, &stDev), 0);
    // The internal transport code 200 appears in both log lines, while the host sees the SDK's
    // connection error.
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_SERVER_FAIL);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CCloudBase::noAccountOperate) Http Post Fail, retcode : 200"));
    EXPECT_TRUE(m_log.contains("(QUORVA_NoAccountCancel) No account cancel banding fail, retcode : 200, userID : "));

    // A second login, this time to the running fake cloud, so that the failure comes from the
    // reply and not from the connection.
    void* h2 = login(false);
    m_cloud.onJson("POST", "/v2/s", R"({"result":45})");
    QUORVA_MOBILE_INFO_S stMobile = SampleMobile();
    QUORVA_CLOUD_LIMIT_INFO_S stLimit{};
    EXPECT_EQ(QUORVA_ReportMobileInfo(h2, &stMobile, &stLimit), 0);
    // The code is translated twice: the cloud's 45 becomes 114 inside the SDK, and 114 reaches the
    // host as a time-out.
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_TIMEOUT);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CCloudBase::reportMobileInfo) Parse response fail, retcode : 114, url : " +
                               m_cloud.url() + "/v2/s, response : {\"result\":45}"));
    EXPECT_TRUE(m_log.contains("(QUORVA_ReportMobileInfo) No account banding fail, retcode : 114, userID : "));
}

TEST_F(NoAccountTest, RefusedMobileInfoOfAnOrdinaryLoginFailsAtOnce) {
    void* h = login(false);
    scriptCommands({R"({"result":16})"});
    QUORVA_MOBILE_INFO_S stMobile = SampleMobile();
    QUORVA_CLOUD_LIMIT_INFO_S stLimit{};
    EXPECT_EQ(QUORVA_ReportMobileInfo(h, &stMobile, &stLimit), 0);
    // Result 16 from the cloud is 22 inside the SDK and this error for the host. For a login with
    // credentials of its own it is final.
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_USER_PWD_NOT_MATCH);
    // One request in all: neither a renewal nor a repeat was sent.
    EXPECT_EQ(m_cloud.count(), 1u);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CQuorvaBase::reportMobileInfo) Report mobile info fail. retcode : 22"));
}

TEST_F(NoAccountTest, RefusedMobileInfoOfThePresetLoginRenewsOnceAndKeepsTheNewCredentials) {
    void* h = login(true);
    // The first report is refused and its repeat accepted. The renewal between them is answered by
    // the helper's default, with user "nu-7" and password "np-7".
    scriptCommands({R"({"result":16})", R"({"result":0,"data":{"lim":{"tu":"1","rt":"2","pn":"3"}}})"});
    QUORVA_MOBILE_INFO_S stMobile = SampleMobile();
    QUORVA_CLOUD_LIMIT_INFO_S stLimit{};
    ASSERT_EQ(QUORVA_ReportMobileInfo(h, &stMobile, &stLimit), 1);
    EXPECT_EQ(stLimit.dwPn, 3);
    EXPECT_TRUE(m_log.contains("[WAR][QuorvaBase:"));
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CQuorvaBase::reportMobileInfo) Fail : UserPwdNotMatch, will try after updating account info."));

    const auto reqs = m_cloud.requests();
    // The caller made one call and sees one success; behind it are the refused report, the renewal
    // and the repeat.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_TRUE(IsCommand(reqs[0], "MobileInfo"));
    EXPECT_EQ(Member(reqs[0].body, "u"), kPresetUser);
    EXPECT_EQ(Member(reqs[0].body, "p"), kPresetPwd);

    // The renewal: client ID, time and the digest over user name, client ID and that time.
    const FakeRequest& renew = reqs[1];
    EXPECT_EQ(renew.target, "/v2/s");
    // The time comes from the clock, so it cannot be known in advance. It is read from the body
    // and then used to work out the digest expected below.
    const std::string tm = Member(renew.body, "tm");
    ASSERT_FALSE(tm.empty());
    EXPECT_EQ(tm.find_first_not_of("0123456789"), std::string::npos) << tm;
    EXPECT_EQ(renew.body, R"({"t":"UpdateNoAccount","mi":"client-42","tm":")" + tm + R"(","au":")" +
                              ns_Zantor::Md5Hex(std::string(kPresetUser) + "client-42" + tm) + R"("})");

    EXPECT_TRUE(IsCommand(reqs[2], "MobileInfo"));
    EXPECT_EQ(Member(reqs[2].body, "u"), "nu-7");
    EXPECT_EQ(Member(reqs[2].body, "p"), "np-7");

    // Every later request of the login uses the new credentials.
    m_cloud.onJson("GET", "/v6/m/cam", R"({"result":0,"data":[{"pl":"http","lp":"80","np":"8080"}]})");
    QUORVA_DEV_NAT_INFO_S stNat{};
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam", 0, 0, &stNat), 1);
    // This command sends its credentials in the header, as user and password joined by a colon.
    // The renewal therefore changed the login itself and not just the repeated request.
    EXPECT_EQ(m_cloud.last().authorization, "nu-7:np-7");

    // The login now has credentials of its own: a further refusal is not renewed.
    m_cloud.clear();
    scriptCommands({R"({"result":16})"});
    EXPECT_EQ(QUORVA_ReportMobileInfo(h, &stMobile, &stLimit), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_USER_PWD_NOT_MATCH);
    // The login was opened as preset, yet no renewal follows: the first one ended that status.
    EXPECT_EQ(m_cloud.count(), 1u);
}

TEST_F(NoAccountTest, MobileInfoRefusedAgainAfterTheRenewalReportsTheSecondRefusal) {
    void* h = login(true);
    // The single reply repeats, so the report is refused both before and after the renewal, while
    // the renewal itself succeeds.
    scriptCommands({R"({"result":16})"});
    QUORVA_MOBILE_INFO_S stMobile = SampleMobile();
    // Non-zero start values show whether a failed report writes to the limits. A successful one
    // would set missing members to 0.
    QUORVA_CLOUD_LIMIT_INFO_S stLimit{7, 8, 9};
    EXPECT_EQ(QUORVA_ReportMobileInfo(h, &stMobile, &stLimit), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_USER_PWD_NOT_MATCH);
    const auto reqs = m_cloud.requests();
    ASSERT_EQ(reqs.size(), 3u) << "one renewal, one repeat";
    EXPECT_TRUE(IsCommand(reqs[0], "MobileInfo"));
    EXPECT_TRUE(IsCommand(reqs[1], "UpdateNoAccount"));
    EXPECT_TRUE(IsCommand(reqs[2], "MobileInfo"));
    // The repeat did use the new credentials, so this is a real second refusal and not the old
    // request sent again.
    EXPECT_EQ(Member(reqs[2].body, "u"), "nu-7");
    EXPECT_EQ(stLimit.dwTu, 7) << "a refused report leaves the limits alone";
}

TEST_F(NoAccountTest, RefusedBindingRenewsWhateverTheLoginAndReportsASecondRefusal) {
    // A second capture, made with 4, is used to find the [DBG] line that this path writes. The
    // mobile report logs the same text as a warning.
    qtest::LogCapture dbg(4);
    // An ordinary login on purpose: binding and cancel renew for it too, whereas the mobile report
    // does not.
    void* h = login(false);
    QUORVA_NO_ACCOUNT_INFO_S stDev = SampleDevice();

    scriptCommands({R"({"result":16})", R"({"result":0,"data":{}})"});
    ASSERT_EQ(QUORVA_NoAccountBinding(h, &stDev), 1);
    auto reqs = m_cloud.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_TRUE(IsCommand(reqs[0], "UpdateNoAccountDevInfo"));
    EXPECT_TRUE(IsCommand(reqs[1], "UpdateNoAccount"));
    // The digest starts with the user name the login has at that moment, "alice" here, and not
    // with the preset name.
    EXPECT_EQ(Member(reqs[1].body, "au"), ns_Zantor::Md5Hex("aliceclient-42" + Member(reqs[1].body, "tm")));
    EXPECT_EQ(Member(reqs[2].body, "u"), "nu-7");
    const std::string line = dbg.find("Fail : UserPwdNotMatch, will try after updating account info.");
    EXPECT_NE(line.find("[DBG][QuorvaBase:"), std::string::npos) << line;
    EXPECT_NE(line.find("(ns_Zantor::CQuorvaBase::noAccountOperate) "), std::string::npos) << line;

    // Refused again after the renewal: one renewal only, and the code reaches the host.
    m_cloud.clear();
    // The login already holds renewed credentials, but a refused cancel renews again. The limit is
    // one renewal for each call, not for each login.
    scriptCommands({R"({"result":16})"});
    EXPECT_EQ(QUORVA_NoAccountCancel(h, &stDev), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_USER_PWD_NOT_MATCH);
    reqs = m_cloud.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_TRUE(IsCommand(reqs[0], "Cancelbinding"));
    EXPECT_TRUE(IsCommand(reqs[1], "UpdateNoAccount"));
    // The repeat sends the same command as the refused request. Its refusal ends the call, so
    // there is no fourth request.
    EXPECT_TRUE(IsCommand(reqs[2], "Cancelbinding"));
}

TEST_F(NoAccountTest, FailedRenewalKeepsTheOldCredentials) {
    void* h = login(true);
    // The command is refused and so is the renewal, with result 99.
    scriptCommands({R"({"result":16})"}, R"({"result":99})");
    QUORVA_NO_ACCOUNT_INFO_S stDev = SampleDevice();
    EXPECT_EQ(QUORVA_NoAccountBinding(h, &stDev), 0);
    // The host gets the renewal's failure, code 1, and not the password error that led to it.
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FAIL);
    // Only the command and the renewal were sent. Without new credentials the command is not
    // repeated.
    EXPECT_EQ(m_cloud.count(), 2u);
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::noAccountOperate) update No Account user info fail, retcode : 1"));
    EXPECT_TRUE(m_log.contains("(QUORVA_NoAccountBinding) No account banding fail, retcode : 1, userID : "));

    m_cloud.clear();
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{}})");
    ASSERT_EQ(QUORVA_NoAccountCancel(h, &stDev), 1);
    // The next call still sends the preset pair: a failed renewal must not overwrite it, or the
    // login could not be used again.
    EXPECT_EQ(Member(m_cloud.last().body, "u"), kPresetUser);
    EXPECT_EQ(Member(m_cloud.last().body, "p"), kPresetPwd);
}
