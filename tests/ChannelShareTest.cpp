// Channel shares against the fake cloud: "ShareSetV2" and "ShareCancelV2" on a login and in
// the ByDynamic forms, which need neither a login nor QUORVA_Init.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QuorvaSDK.h"
#include "SdkFixture.h"

using qtest::FakeCloud;
using qtest::Ptr;

namespace {

// The record is zeroed first, so every text field is terminated. The quote in szChn makes the test
// cover JSON escaping.
QUORVA_DEV_CHANNEL_SHARE_S ShareRecord() {
    QUORVA_DEV_CHANNEL_SHARE_S st{};
    std::strcpy(st.szDevUserName, "dev1");
    std::strcpy(st.szSt, "bob");
    st.llSdt = 9007199254740993LL;  // 2^53 + 1: not representable as a double
    std::strcpy(st.szSp, "sp1");
    std::strcpy(st.szCh, "1;2");
    std::strcpy(st.szChn, "c\"1");
    std::strcpy(st.szSd, "sd1");
    std::strcpy(st.szPasswd, "pw2");
    std::strcpy(st.szUserName, "user2");
    return st;
}

// Compared byte for byte, so key order and spacing count. The channel fields sit in one "sc"
// entry, and sdt must print as 9007199254740993; a trip through a double would give
// 9007199254740992.
const char* const kSetBody =
    R"({"t":"ShareSetV2","n":"dev1","st":"bob","sc":[{"sdt":9007199254740993,"sp":"sp1","ch":"1;2","chn":"c\"1","sd":"sd1"}],"p":"pw2","u":"user2"})";

// Fills the whole response with a pattern no reply here produces, so that IsUntouched can detect a
// write to any field.
QUORVA_CHANNEL_SHARE_RESPONSE_S Untouched() {
    QUORVA_CHANNEL_SHARE_RESPONSE_S st;
    std::memset(&st, 'Z', sizeof(st));
    return st;
}

bool IsUntouched(const QUORVA_CHANNEL_SHARE_RESPONSE_S& st) {
    const QUORVA_CHANNEL_SHARE_RESPONSE_S ref = Untouched();
    return std::memcmp(&st, &ref, sizeof(st)) == 0;
}

class ChannelShareTest : public qtest::LoginFixture {
protected:
    // The login uses other credentials than ShareRecord ("user2", "pw2"), so the request bodies
    // show which of the two were sent.
    ChannelShareTest() : LoginFixture("owner", "pw") {}

    // Both forms share the record and the response and differ only in the target: a server URL or
    // a login handle. The tests loop over both to hold them to the same behaviour.
    int Set(bool dynamic, const QUORVA_DEV_CHANNEL_SHARE_S& share, QUORVA_CHANNEL_SHARE_RESPONSE_S& response) {
        return dynamic ? QUORVA_SetDevChannelShareByDynamic(m_cloud.url().c_str(), &share, &response)
                       : QUORVA_SetDevChannelShare(m_login, &share, &response);
    }
};

TEST_F(ChannelShareTest, SetSendsTheRecordsCredentialsAndOneChannelEntry) {
    for (bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic ? "ByDynamic" : "login");
        // Drops the request of the previous pass, so that the count of 1 below holds for both
        // forms.
        m_cloud.clear();
        m_cloud.onJson("POST", "/v4/s", R"({"result":0,"data":[]})");
        const QUORVA_DEV_CHANNEL_SHARE_S share = ShareRecord();
        QUORVA_CHANNEL_SHARE_RESPONSE_S response = Untouched();
        EXPECT_EQ(Set(dynamic, share, response), 1);
        ASSERT_EQ(m_cloud.count(), 1u);
        EXPECT_EQ(m_cloud.last().method, "POST");
        EXPECT_EQ(m_cloud.last().target, "/v4/s");
        EXPECT_EQ(m_cloud.last().body, kSetBody);
        // The credentials travel in the body, and no Authorization header is sent even when a
        // login is used.
        EXPECT_FALSE(m_cloud.last().hasHeader("Authorization"));
        // An empty data array means that nothing was refused: the call succeeds and writes nothing
        // to the response.
        EXPECT_TRUE(IsUntouched(response));
    }
}

// A data array with elements is a refusal, even though "result" is 0. Only the first element is
// reported, and its numeric "fr" of 43 arrives as the text "43".
TEST_F(ChannelShareTest, RefusalReportsTheFirstElement) {
    for (bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic ? "ByDynamic" : "login");
        m_log.mark();
        m_cloud.onJson("POST", "/v4/s", R"({"result":0,"data":[{"su":"bob","fr":43},{"su":"eve","fr":"second"}]})");
        const QUORVA_DEV_CHANNEL_SHARE_S share = ShareRecord();
        QUORVA_CHANNEL_SHARE_RESPONSE_S response = Untouched();
        EXPECT_EQ(Set(dynamic, share, response), 0);
        // The same refusal ends in different error codes: the login form returns 1 inside and
        // reports QUORVA_ERR_FAIL, the ByDynamic form returns -1 and reports
        // QUORVA_ERR_SYSTEM_FAIL.
        EXPECT_EQ(QUORVA_GetLastError(), dynamic ? QUORVA_ERR_SYSTEM_FAIL : QUORVA_ERR_FAIL);
        EXPECT_STREQ(response.szSu, "bob");
        EXPECT_STREQ(response.szFr, "43");
        if (dynamic) {
            EXPECT_TRUE(
                m_log.contains("(QUORVA_SetDevChannelShareByDynamic) Get cloud device share info fail, retcode : -1, "
                               "pszCloudSrvUrl : " +
                               m_cloud.url()));
        } else {
            EXPECT_TRUE(m_log.contains(
                "(QUORVA_SetDevChannelShare) Get cloud device share info fail, retcode : 1, userID : " + Ptr(m_login)));
        }
    }
}

// Unlike a refusal, these replies carry no usable element. A nonzero result is mapped to its own
// error; a missing "data", a "data" that is an object instead of an array, and text that is not
// JSON all count as parse failures.
TEST_F(ChannelShareTest, FailedRequestsLeaveTheResponseAlone) {
    const struct {
        const char* reply;
        unsigned int code;
    } cases[] = {{R"({"result":16})", QUORVA_ERR_USER_PWD_NOT_MATCH},
                 {R"({"result":0})", QUORVA_ERR_PARSE_FAIL},
                 {R"({"result":0,"data":{"su":"bob"}})", QUORVA_ERR_PARSE_FAIL},
                 {"not json", QUORVA_ERR_PARSE_FAIL}};
    for (const auto& c : cases) {
        for (bool dynamic : {false, true}) {
            SCOPED_TRACE(std::string(c.reply) + (dynamic ? " ByDynamic" : " login"));
            m_cloud.onJson("POST", "/v4/s", c.reply);
            const QUORVA_DEV_CHANNEL_SHARE_S share = ShareRecord();
            QUORVA_CHANNEL_SHARE_RESPONSE_S response = Untouched();
            EXPECT_EQ(Set(dynamic, share, response), 0);
            EXPECT_EQ(QUORVA_GetLastError(), c.code);
            EXPECT_TRUE(IsUntouched(response));
        }
    }
}

// Cancelling needs "data" to be present but does not care about its type, so a plain string
// passes. The field behind "of" is left empty here and is still sent as "".
TEST_F(ChannelShareTest, CancelSendsItsBody) {
    m_cloud.onJson("POST", "/v4/s", R"({"result":0,"data":"anything"})");
    QUORVA_DEV_CHANNEL_SHARE_CANCEL_S cancel{};
    std::strcpy(cancel.szDevUserName, "dev1");
    std::strcpy(cancel.szCh, "3");
    std::strcpy(cancel.szSt, "bob");
    std::strcpy(cancel.szPasswd, "pw2");
    std::strcpy(cancel.szUserName, "user2");
    const char* const body = R"({"t":"ShareCancelV2","of":"","n":"dev1","ch":"3","st":"bob","p":"pw2","u":"user2"})";
    EXPECT_EQ(QUORVA_DeleteDevChannelShare(m_login, &cancel), 1);
    EXPECT_EQ(m_cloud.last().body, body);
    EXPECT_EQ(QUORVA_DeleteDevChannelShareByDynamic(m_cloud.url().c_str(), &cancel), 1);
    EXPECT_EQ(m_cloud.last().body, body);
    EXPECT_EQ(m_cloud.count(), 2u);

    // The same reply without "data" turns success into a parse failure, logged with retcode 9.
    m_cloud.onJson("POST", "/v4/s", R"({"result":0})");
    EXPECT_EQ(QUORVA_DeleteDevChannelShareByDynamic(m_cloud.url().c_str(), &cancel), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_PARSE_FAIL);
    EXPECT_TRUE(
        m_log.contains("(QUORVA_DeleteDevChannelShareByDynamic) Get cloud device share info fail, retcode : 9, "
                       "CloudSrvUrl : " +
                       m_cloud.url()));
}

// With no NUL anywhere in the struct, a read that looked for one would run on into the next field.
// The body must hold exactly 32 characters for "of", "ch" and "st" and 64 for "n", "p" and "u".
TEST_F(ChannelShareTest, UnterminatedFieldsAreReadToTheirSize) {
    m_cloud.onJson("POST", "/v4/s", R"({"result":0,"data":[]})");
    QUORVA_DEV_CHANNEL_SHARE_CANCEL_S cancel;
    std::memset(&cancel, 'x', sizeof(cancel));  // no field is terminated
    EXPECT_EQ(QUORVA_DeleteDevChannelShare(m_login, &cancel), 1);
    const std::string x32(32, 'x'), x64(64, 'x');
    EXPECT_EQ(m_cloud.last().body, R"({"t":"ShareCancelV2","of":")" + x32 + R"(","n":")" + x64 + R"(","ch":")" + x32 +
                                       R"(","st":")" + x32 + R"(","p":")" + x64 + R"(","u":")" + x64 + R"("})");
}

TEST_F(ChannelShareTest, NullArgumentsAreRefusedInOrder) {
    const QUORVA_DEV_CHANNEL_SHARE_S share = ShareRecord();
    QUORVA_CHANNEL_SHARE_RESPONSE_S response{};
    EXPECT_EQ(QUORVA_SetDevChannelShare(m_login, &share, nullptr), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_SetDevChannelShare) Invalid param, pstResponse : (nil)"));
    // URL and record are both null here; the message names the URL, which shows that it is checked
    // first.
    EXPECT_EQ(QUORVA_SetDevChannelShareByDynamic(nullptr, nullptr, &response), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_SetDevChannelShareByDynamic) Invalid param, pszCloudSrvUrl : (nil)"));
    EXPECT_EQ(QUORVA_DeleteDevChannelShareByDynamic(m_cloud.url().c_str(), nullptr), 0);
    EXPECT_TRUE(
        m_log.contains("(QUORVA_DeleteDevChannelShareByDynamic) Invalid param, pstDevChannelShareInfo : (nil)"));
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    // The address of a local variable is not null but was never registered as a login, so it
    // passes the pointer checks and fails in the lookup with QUORVA_ERR_NOT_FOUND.
    int unknown = 0;
    EXPECT_EQ(QUORVA_SetDevChannelShare(&unknown, &share, &response), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    // Every refusal above happens before anything is sent.
    EXPECT_EQ(m_cloud.count(), 0u);
}

// Uses a plain TEST with its own FakeCloud, because the login fixture would bring the SDK up
// first.
TEST(ChannelShareTestNoInit, ByDynamicFormsWorkBeforeInit) {
    FakeCloud cloud;
    cloud.onJson("POST", "/v4/s", R"({"result":0,"data":[]})");
    const QUORVA_DEV_CHANNEL_SHARE_S share = ShareRecord();
    QUORVA_CHANNEL_SHARE_RESPONSE_S response = Untouched();
    EXPECT_EQ(QUORVA_SetDevChannelShareByDynamic(cloud.url().c_str(), &share, &response), 1);
    EXPECT_EQ(cloud.last().body, kSetBody);
    // A zeroed record is accepted: only null pointers are refused, not empty fields.
    QUORVA_DEV_CHANNEL_SHARE_CANCEL_S cancel{};
    EXPECT_EQ(QUORVA_DeleteDevChannelShareByDynamic(cloud.url().c_str(), &cancel), 1);
    EXPECT_EQ(cloud.count(), 2u);
    EXPECT_TRUE(IsUntouched(response));
}

}  // namespace
