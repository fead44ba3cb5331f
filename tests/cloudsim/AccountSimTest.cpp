// Login, mobile information and the no-account mode through the library against the
// simulator.
#include "SimFixture.h"

namespace simtest {
namespace {

using AccountSimTest = SimTest;

TEST_F(AccountSimTest, LoginTakesTheDigestOrThePlainPasswordAsTheAccountAccepts) {
    void* a = login("alice", "alice-pass");  // digest accepted at once
    void* b = login("bob", "bob-pass");      // plain only: the library's second try
    void* c = login("carol", "carol-pass");  // digest only
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(journalPaths(), (std::vector<std::string>{"Register", "Register", "Register", "Register"}));

    EXPECT_EQ(login("alice", "wrong"), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_USER_PWD_NOT_MATCH);
    EXPECT_EQ(login("nobody", "x"), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_USER_PWD_NOT_MATCH);

    Json state = m_sim.state();
    EXPECT_EQ(TextOf(Find(state.get(), "users", "name", "bob"), "logins"), "1");
}

// The login reply names the service address without a scheme, as the real cloud does, unless
// the account's "cloudAddress" says otherwise ("" sends none).
TEST_F(AccountSimTest, LoginReplyNamesTheServiceAddress) {
    struct Case {
        const char* cloudAddress;  // null: not in the fixture
        bool sent;
        std::string sa;
    };
    for (const Case& c : {Case{nullptr, true, m_sim.hostPort()}, Case{"", false, ""},
                          Case{"cloud.example:8443", true, "cloud.example:8443"}}) {
        SCOPED_TRACE(c.cloudAddress ? c.cloudAddress : "(missing)");
        Json state = m_sim.state();
        cJSON* user = Find(state.get(), "users", "name", "alice");
        cJSON_DeleteItemFromObjectCaseSensitive(user, "cloudAddress");
        if (c.cloudAddress) cJSON_AddStringToObject(user, "cloudAddress", c.cloudAddress);
        ASSERT_TRUE(m_sim.putState(state.get()));

        HttpResult r =
            Request("POST", m_sim.url() + "/v2/s", R"({"cf":"false","u":"alice","p":"alice-pass","t":"Register"})");
        ASSERT_EQ(r.status, 200);
        Json reply = r.json();
        const cJSON* data = cJSON_GetObjectItemCaseSensitive(reply.get(), "data");
        ASSERT_NE(data, nullptr) << r.body;
        EXPECT_EQ(cJSON_HasObjectItem(data, "sa"), c.sent) << r.body;
        EXPECT_EQ(TextOf(data, "sa"), c.sa);
    }
}

TEST_F(AccountSimTest, ExpiredAccountIsRefusedUntilRestored) {
    void* a = alice();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(m_sim.admin("POST", "/_sim/users/alice/expire").status, 200);
    EXPECT_EQ(QUORVA_FindCloudDevList(a), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_HTTP_401);
    ASSERT_EQ(m_sim.admin("POST", "/_sim/users/alice/restore").status, 200);
    void* find = QUORVA_FindCloudDevList(a);
    ASSERT_NE(find, nullptr);
    QUORVA_FindCloseDevList(find);
    EXPECT_EQ(m_sim.admin("POST", "/_sim/users/nobody/expire").status, 404);
}

TEST_F(AccountSimTest, MobileInfoReturnsTheLimitsAndIsKept) {
    void* a = alice();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(QUORVA_SetClientID("phone-7"), 1);
    QUORVA_MOBILE_INFO_S info{};
    Put(info.szPm, "Pixel");
    info.dwDf = 1;
    QUORVA_CLOUD_LIMIT_INFO_S lim{};
    ASSERT_EQ(QUORVA_ReportMobileInfo(a, &info, &lim), 1);
    EXPECT_EQ(lim.dwTu, 10);
    EXPECT_EQ(lim.dwRt, 30);
    EXPECT_EQ(lim.dwPn, 4);
    Json state = m_sim.state();
    const cJSON* mobile = cJSON_GetObjectItemCaseSensitive(Find(state.get(), "users", "name", "alice"), "mobile");
    EXPECT_EQ(TextOf(mobile, "pm"), "Pixel");
    EXPECT_EQ(TextOf(mobile, "df"), "true");
    EXPECT_EQ(TextOf(mobile, "mi"), "phone-7");
}

// The preset login's credentials expire: the library renews them through "UpdateNoAccount"
// and repeats the request with the new ones, which own what the client binds.
TEST_F(AccountSimTest, PresetLoginRenewsExpiredCredentialsAndBindsDevices) {
    ASSERT_EQ(QUORVA_SetClientID("phone-9"), 1);
    void* p = preset();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(m_sim.admin("POST", "/_sim/users/noaccount_default/expire").status, 200);

    QUORVA_NO_ACCOUNT_INFO_S bind{};
    Put(bind.szDeviceSN, "QV9000000001");
    Put(bind.szDevName, "Kitchen");
    ASSERT_EQ(QUORVA_NoAccountBinding(p, &bind), 1) << QUORVA_GetLastError();
    EXPECT_EQ(journalPaths(),
              (std::vector<std::string>{"UpdateNoAccountDevInfo", "UpdateNoAccount", "UpdateNoAccountDevInfo"}));

    Json state = m_sim.state();
    const cJSON* renewed = Find(state.get(), "noAccountUsers", "clientId", "phone-9");
    ASSERT_NE(renewed, nullptr);
    const cJSON* device = Find(state.get(), "devices", "sn", "QV9000000001");
    EXPECT_EQ(TextOf(device, "owner"), TextOf(renewed, "name"));
    EXPECT_EQ(TextOf(device, "displayName"), "Kitchen");

    ASSERT_EQ(QUORVA_NoAccountCancel(p, &bind), 1) << QUORVA_GetLastError();
    state = m_sim.state();
    EXPECT_EQ(TextOf(Find(state.get(), "devices", "sn", "QV9000000001"), "owner"), "");

    // A device bound to an account is refused with its own code.
    Put(bind.szDeviceSN, "QV2000000001");
    EXPECT_EQ(QUORVA_NoAccountBinding(p, &bind), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_18);
}

}  // namespace
}  // namespace simtest
