// What a host's own tests do with the installed helper: a simulator per test, the SDK logged
// in against it, a fault for one command, the journal checked, and a TearDown that returns.
#include <QuorvaCloudSim.h>

#include <cstdio>

#include "QuorvaSDK.h"

namespace {

class HostTest : public quorva::cloudsim::Test {
protected:
    void SetUp() override {
        quorva::cloudsim::Test::SetUp();
        ASSERT_EQ(QUORVA_Init(), 1);
    }
    void TearDown() override {
        QUORVA_Cleanup();
        quorva::cloudsim::Test::TearDown();
    }
    void* login(const char* user, const char* password) {
        QUORVA_ACCOUNT_INFO_S acc{};
        std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", sim().url().c_str());
        std::snprintf(acc.szUserName, sizeof(acc.szUserName), "%s", user);
        std::snprintf(acc.szPassword, sizeof(acc.szPassword), "%s", password);
        return QUORVA_Login(&acc);
    }
};

TEST_F(HostTest, ListsTheSampleAccountsDevices) {
    void* alice = login("alice", "alice-pass");
    ASSERT_NE(alice, nullptr);
    void* find = QUORVA_FindCloudDevList(alice);
    ASSERT_NE(find, nullptr);
    QUORVA_CLOUD_DEV_INFO_S dev{};
    EXPECT_EQ(QUORVA_FindNextDevInfo(find, &dev), 1);
    QUORVA_FindCloseDevList(find);
    QUORVA_Logout(alice);
}

TEST_F(HostTest, AFaultForOneUserAndTheJournalToVerify) {
    ASSERT_EQ(sim().admin("POST", "/_sim/faults", R"({"user":"bob","fault":"result","result":16})").status, 200);
    EXPECT_EQ(login("bob", "bob-pass"), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), 22u);
    void* alice = login("alice", "alice-pass");
    EXPECT_NE(alice, nullptr);
    QUORVA_Logout(alice);
    const quorva::cloudsim::Reply count = sim().admin("GET", "/_sim/journal/count?command=Register&user=bob");
    EXPECT_EQ(count.status, 200);
    EXPECT_NE(count.body.find("\"count\":"), std::string::npos) << count.body;
    EXPECT_EQ(count.body.find("\"count\":0"), std::string::npos) << count.body;
    EXPECT_TRUE(sim().reset());
    EXPECT_EQ(sim().admin("GET", "/_sim/journal/count").body, R"({"count":0})");
}

TEST(HostProcess, StopsCleanlyAndReportsAFailedStart) {
    quorva::cloudsim::Process sim;
    ASSERT_TRUE(sim.running()) << sim.error();
    const int status = sim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(sim.stop(), -1);  // once only
    quorva::cloudsim::Process bad({"--fixture", "/nonexistent.json"});
    EXPECT_FALSE(bad.running());
    EXPECT_NE(bad.error().find("did not start"), std::string::npos);
}

}  // namespace
