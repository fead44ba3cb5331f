// The whole road over https against quorva-cloudsim --tls, verified with QUORVA_CA_FILE, and
// the simulator on IPv6 loopback.
#include <stdlib.h>

#include "SimFixture.h"

namespace simtest {
namespace {

// Starts the simulator with --tls and points QUORVA_CA_FILE at the CA it made. The variable is set
// after QUORVA_Init but before any login, which is early enough for the library to verify the
// certificate. A test that wants an untrusted server unsets it again in its own body.
class TlsSimTest : public SimTest {
protected:
    TlsSimTest() : SimTest({"--tls"}) {}
    void SetUp() override {
        SimTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the set-up would go on with a simulator that may not be running.
        if (HasFatalFailure()) return;
        ASSERT_EQ(m_sim.url().compare(0, 8, "https://"), 0) << m_sim.url();
        ASSERT_FALSE(m_sim.caFile().empty()) << m_sim.firstLines();
        ::setenv("QUORVA_CA_FILE", m_sim.caFile().c_str(), 1);
    }
    // The environment belongs to the whole test program, so the variable is removed before other
    // tests run. GoogleTest calls TearDown after a failed SetUp too, and unsetting a variable that
    // was never set does no harm.
    void TearDown() override {
        ::unsetenv("QUORVA_CA_FILE");
        SimTest::TearDown();
    }
};

TEST_F(TlsSimTest, LoginListsNatInfoCommandChannelsAndLiveOverHttps) {
    // The login reply names the https address itself.
    HttpResult raw = Request("POST", m_sim.url() + "/v2/s",
                             R"({"cf":"false","u":"alice","p":"alice-pass","t":"Register"})", "", m_sim.caFile());
    EXPECT_NE(raw.body.find(R"("sa":")" + m_sim.url() + R"(")"), std::string::npos) << raw.body;

    void* h = alice();
    ASSERT_NE(h, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(DeviceNames(QUORVA_FindCloudDevList(h)), (std::vector<std::string>{"alice-nvr-1", "alice-cam-2"}));

    QUORVA_DEV_NAT_INFO_S nat{};
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "alice-nvr-1", 0, 0, &nat), 1) << QUORVA_GetLastError();
    EXPECT_STREQ(nat.szDeviceSN, "QV1000000001");

    ASSERT_EQ(QUORVA_ModifyDevName(h, "alice-nvr-1", "Lobby"), 1) << QUORVA_GetLastError();
    Json state = m_sim.state();
    // The rename changes displayName; the device is still found under its old name.
    EXPECT_EQ(TextOf(Find(state.get(), "devices", "name", "alice-nvr-1"), "displayName"), "Lobby");

    void* find = QUORVA_FindDeviceChlList(h, "QV1000000001");
    ASSERT_NE(find, nullptr) << QUORVA_GetLastError();
    QUORVA_CLOUD_DEV_CHL_INFO_S ch{};
    EXPECT_EQ(QUORVA_FindNextCloudDevChlInfo(find, &ch), 1);
    EXPECT_STREQ(ch.szChannelName, "Entrance");
    // Unlike DeviceNames, which closes its own handle, this search is closed by hand, after one
    // channel has been read.
    QUORVA_FindCloseCloudDevChlList(find);

    char liveId[QUORVA_TEXT_LEN] = {0};
    unsigned int lms = 0;
    ASSERT_EQ(QUORVA_GetLiveID(h, 1, 0, 0, 0, "QV1000000001", liveId, &lms), 1) << QUORVA_GetLastError();
    char url[QUORVA_TEXT_LEN] = {0};
    // The live ID from the call before goes in, and the 2 comes back as type=2. The address is
    // plain rtmp although the simulator itself serves https.
    ASSERT_EQ(QUORVA_GetRtmpUrl(h, liveId, 2, url), 1) << QUORVA_GetLastError();
    EXPECT_STREQ(url, "rtmp://127.0.0.1:1935/live/QV1000000001-1-0?type=2");
}

// Without the CA the simulator's certificate is not trusted: the login fails with the reason.
TEST_F(TlsSimTest, UnknownCaIsRefused) {
    ::unsetenv("QUORVA_CA_FILE");
    EXPECT_EQ(alice(), nullptr);
    // The error is an unsigned int, so -1 is cast to the same type to compare equal.
    EXPECT_EQ(QUORVA_GetLastError(), static_cast<unsigned int>(-1));
    EXPECT_EQ(m_sim.admin("GET", "/_sim/state").status, 200) << "the admin API answers over the same TLS";
}

// The simulator's own origin is its https address: a change from the http one is another's.
TEST_F(TlsSimTest, ChangesComeFromTheHttpsOrigin) {
    const std::string path = m_sim.url() + "/_sim/devices/alice-nvr-1/offline";
    const std::string port = std::to_string(m_sim.port());
    // The two origins share the port and differ in scheme and host text, and the first is refused.
    EXPECT_EQ(Request("POST", path, "", "", m_sim.caFile(), {"Origin: http://127.0.0.1:" + port}).status, 403);
    EXPECT_EQ(Request("POST", path, "", "", m_sim.caFile(), {"Origin: " + m_sim.url()}).status, 200);
    // A GET changes nothing, yet it is refused as well when its Host header names another host.
    EXPECT_EQ(
        Request("GET", m_sim.url() + "/_sim/state", "", "", m_sim.caFile(), {"Host: rebind.attacker.example"}).status,
        403);
}

// A certificate of the host's own: here the one the first simulator made, served by a second.
TEST_F(TlsSimTest, CertificateOfTheHostsOwn) {
    // The certificate and its key lie beside the CA file, so the directory is cut from that path.
    const std::string dir = m_sim.caFile().substr(0, m_sim.caFile().rfind('/'));
    CloudSim own({"--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem"});
    ASSERT_TRUE(own.running());
    EXPECT_EQ(own.url().compare(0, 8, "https://"), 0) << own.url();
    EXPECT_TRUE(own.caFile().empty()) << "no CA made";
    // QUORVA_CA_FILE still names the first simulator's CA, which is why the second one's
    // certificate verifies.
    void* h = login("alice", "alice-pass", own.url());
    ASSERT_NE(h, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(DeviceNames(QUORVA_FindCloudDevList(h)).size(), 2u);
}

// Port 0 lets the system choose a free port, so tests must take the address from url().
class Ipv6SimTest : public SimTest {
protected:
    Ipv6SimTest() : SimTest({"--listen", "[::1]:0"}) {}
};

TEST_F(Ipv6SimTest, LoopbackIpv6ServesTheLibrary) {
    // The prefix is 13 characters long and ends before the port, which differs from run to run.
    ASSERT_EQ(m_sim.url().compare(0, 13, "http://[::1]:"), 0) << m_sim.url();
    void* h = alice();
    ASSERT_NE(h, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(DeviceNames(QUORVA_FindCloudDevList(h)).size(), 2u);
    void* find = QUORVA_FindDeviceChlList(h, "QV1000000001");
    EXPECT_NE(find, nullptr) << QUORVA_GetLastError();
    QUORVA_FindCloseCloudDevChlList(find);
    EXPECT_EQ(m_sim.admin("GET", "/_sim/state").status, 200) << "::1 is a loopback client";
}

TEST_F(Ipv6SimTest, TheConsoleAnswersIpv6LoopbackAsTheAdminApiDoes) {
    EXPECT_EQ(m_sim.admin("GET", "/_sim/info").status, 200);
    HttpResult page = m_sim.admin("GET", "/_sim/ui/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos) << page.body;
}

}  // namespace
}  // namespace simtest
