// What a host's own tests do with the installed helper: a simulator per test or one per
// suite restored before each test, the SDK logged in against it, faults named by SDK call,
// the journal counted, the state read through typed calls, and a TearDown that returns.
#include <QuorvaCloudSim.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "QuorvaSDK.h"

namespace {

void* Login(const std::string& url, const char* user, const char* password) {
    QUORVA_ACCOUNT_INFO_S acc{};
    std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", url.c_str());
    std::snprintf(acc.szUserName, sizeof(acc.szUserName), "%s", user);
    std::snprintf(acc.szPassword, sizeof(acc.szPassword), "%s", password);
    return QUORVA_Login(&acc);
}

// The page at 127.0.0.1:port, or "".
std::string Fetch(unsigned int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    std::string page;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) page.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return page;
}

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
    void* login(const char* user, const char* password) { return Login(sim().url(), user, password); }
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
    ASSERT_GT(sim().addFault(R"({"user":"bob","fault":"result","result":16})"), 0);
    EXPECT_EQ(login("bob", "bob-pass"), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), 22u);
    void* alice = login("alice", "alice-pass");
    EXPECT_NE(alice, nullptr);
    QUORVA_Logout(alice);
    EXPECT_EQ(sim().journalCount("command=Register&user=bob"), 2);  // the digest, then the plain password
    EXPECT_TRUE(sim().reset());
    EXPECT_EQ(sim().journalCount(), 0);
}

// A simulator started without options answers STUN at the devices' STUN address and is the
// tunnel stand-in's peer service: NAT probes, every tunnel mode and a page through it work
// with no flag and no variable.
TEST_F(HostTest, DefaultsConnectThroughTheTunnel) {
    ::unsetenv("VARRO_SIM_SERVICE");
    void* alice = login("alice", "alice-pass");
    ASSERT_NE(alice, nullptr);
    QUORVA_DEV_NAT_INFO_S nat{};
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(alice, "alice-cam-2", 0, 0, &nat), 1) << QUORVA_GetLastError();
    EXPECT_EQ(std::string(nat.szStunIP).compare(0, 7, "127.77."), 0) << nat.szStunIP;
    char ip[32] = {0};
    unsigned int port = 0;
    EXPECT_EQ(QUORVA_GetNatIP(alice, nat.szStunIP, ip, &port), 1) << QUORVA_GetLastError();
    EXPECT_STREQ(ip, "127.0.0.1");
    QUORVA_CONNECT_INFO_S info{};
    void* conn = QUORVA_Connect(alice, "alice-cam-2", QUORVA_CONNECT_MODE_AUTO, 0, 0, &nat, &info);
    ASSERT_NE(conn, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(info.dwActualConnectMode, 4u);  // the sample's camera refuses hole punching
    EXPECT_NE(Fetch(info.dwHttpPort).find("QV1000000002"), std::string::npos);
    EXPECT_EQ(QUORVA_Disconnect(conn), 1);
    QUORVA_Logout(alice);
}

// Faults named by the SDK function they are for, and typed reads of the state.
TEST_F(HostTest, FaultsBySdkCallAndTypedReads) {
    ASSERT_GT(sim().addFault(R"({"call":"QUORVA_GetDeviceNatInfo","fault":"status","status":503,"count":1})"), 0);
    void* alice = login("alice", "alice-pass");
    ASSERT_NE(alice, nullptr);
    QUORVA_DEV_NAT_INFO_S nat{};
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(alice, "alice-nvr-1", 0, 0, &nat), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 1u);  // a 503 with {"result":1}
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(alice, "alice-nvr-1", 0, 0, &nat), 1);
    EXPECT_EQ(sim().journalCount("path=/v2/m/alice-nvr-1"), 2);
    const quorva::cloudsim::Reply refused =
        sim().admin("POST", "/_sim/faults", R"({"call":"QUORVA_GetDeviceNatInf","fault":"reset"})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("did you mean QUORVA_GetDeviceNatInfo?"), std::string::npos) << refused.body;

    // A device's own page may hold any text: the typed read is not fooled by it.
    ASSERT_EQ(sim()
                  .admin("PATCH", "/_sim/devices/alice-nvr-1",
                         R"({"services":{"http":{"page":"<p>\"owner\":\"mallory\",\"online\":false</p>"}}})")
                  .status,
              200);
    const quorva::cloudsim::Device nvr = sim().device("alice-nvr-1");
    EXPECT_TRUE(nvr.found);
    EXPECT_EQ(nvr.owner, "alice");
    EXPECT_TRUE(nvr.online);
    EXPECT_EQ(nvr.sn, "QV1000000001");
    EXPECT_EQ(nvr.record["nat"]["localIp"].text(), "192.168.1.10");
    EXPECT_FALSE(sim().device("nosuch").found);
    EXPECT_EQ(sim().advanceClock(3600), 1700003600);
    EXPECT_EQ(sim().state()["clock"].integer(), 1700003600);

    // A keepalive of a pull the cloud never opened is refused, as the cloud refuses it.
    ASSERT_EQ(QUORVA_AddKeepAlivePullStreamParam(alice, "req-never-opened", "QV1000000001-1-0"), 1);
    unsigned int next = 7;
    EXPECT_EQ(QUORVA_KeepAlivePullStream(alice, "host-test", &next), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 108u);
    EXPECT_EQ(next, 7u);
    QUORVA_Logout(alice);
}

// One simulator for the suite, back to how it started before each test: both tests change
// it, and each finds it unchanged.
class SharedSimTest : public quorva::cloudsim::SuiteTest<SharedSimTest> {
protected:
    void SetUp() override {
        quorva::cloudsim::SuiteTest<SharedSimTest>::SetUp();
        ASSERT_EQ(QUORVA_Init(), 1);
    }
    void TearDown() override { QUORVA_Cleanup(); }

    void findsItAsItStartedAndChangesIt() {
        static pid_t s_pid = sim().pid();
        EXPECT_EQ(sim().pid(), s_pid);  // one process for the suite
        EXPECT_EQ(sim().journalCount(), 0);
        EXPECT_EQ(sim().state()["clock"].integer(), 1700000000);
        EXPECT_EQ(sim().state()["users"].size(), 3u);
        EXPECT_EQ(sim().admin("GET", "/_sim/faults").body, "[]");

        ASSERT_GT(sim().addFault(R"({"call":"QUORVA_GetDevPopulation","fault":"result","result":1})"), 0);
        EXPECT_EQ(sim().admin("POST", "/_sim/users/dave", R"({"password":"dave-pass"})").status, 201);
        sim().advanceClock(60);
        void* alice = Login(sim().url(), "alice", "alice-pass");
        ASSERT_NE(alice, nullptr);
        QUORVA_CLOUD_DEV_POPUL_INFO_S population{};
        EXPECT_EQ(QUORVA_GetDevPopulation(alice, &population), 0);
        QUORVA_Logout(alice);
        EXPECT_EQ(sim().journalCount(), 2);
    }
};

TEST_F(SharedSimTest, OneTestChangesTheSimulator) { findsItAsItStartedAndChangesIt(); }
TEST_F(SharedSimTest, TheNextFindsItAsItStarted) { findsItAsItStartedAndChangesIt(); }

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
