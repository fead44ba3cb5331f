// Logins over https against a fake cloud behind TLS: the addresses the login reply names stay
// https, the CA settings verify the cloud, a TLS failure says why, and proxies carry https
// through CONNECT.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CloudBase.h"
#include "QueryList.h"
#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"
#include "TlsServers.h"
#include "TunnelSupport.h"
#include "varro_sim.h"

using qtest::OkList;
using qtest::OkReply;
using qtest::ScopedEnv;

namespace {

// A login that sends the login request (the fixtures' logins skip it).
void* CloudLogin(const std::string& url) {
    QUORVA_ACCOUNT_INFO_S acc{};
    std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", url.c_str());
    std::snprintf(acc.szUserName, sizeof(acc.szUserName), "user");
    std::snprintf(acc.szPassword, sizeof(acc.szPassword), "digest");
    acc.dwPasswdIsDigest = 1;
    return QUORVA_Login(&acc);
}

std::string LoginReply(const std::string& sa) {
    return OkReply(sa.empty() ? R"({"u":"user"})" : R"({"u":"user","sa":")" + sa + R"("})");
}

// The account's three kinds of request after a login: a query, the channel list, a command.
void WalkTheAccount(void* h) {
    void* devices = QUORVA_FindCloudDevList(h);
    EXPECT_NE(devices, nullptr) << QUORVA_GetLastError();
    QUORVA_FindCloseDevList(devices);
    void* channels = QUORVA_FindDeviceChlList(h, "SN1");
    EXPECT_NE(channels, nullptr) << QUORVA_GetLastError();
    QUORVA_FindCloseCloudDevChlList(channels);
    EXPECT_EQ(QUORVA_ModifyCloudOrg(h, 1, "Gate"), 1) << QUORVA_GetLastError();
}

// Nothing of the host's own environment decides where these requests go.
class HttpsTest : public qtest::SdkFixture {
protected:
    ScopedEnv m_noCaFile{"QUORVA_CA_FILE", nullptr};
    ScopedEnv m_noCaPath{"QUORVA_CA_PATH", nullptr};
    ScopedEnv m_noSslFile{"SSL_CERT_FILE", nullptr};
    ScopedEnv m_noSslDir{"SSL_CERT_DIR", nullptr};
    ScopedEnv m_noProxy[6] = {{"https_proxy", nullptr}, {"HTTPS_PROXY", nullptr}, {"http_proxy", nullptr},
                              {"all_proxy", nullptr},   {"no_proxy", nullptr},    {"NO_PROXY", nullptr}};
};

// Whatever form "sa" takes after an https login, the account's requests (a query, the channel
// list, a command) reach the cloud over TLS; an "http://" one is mended with a level 2 line.
TEST_F(HttpsTest, AddressesOfAnHttpsLoginStayHttps) {
    qtest::TlsCloud tls;
    ScopedEnv ca("QUORVA_CA_FILE", tls.caFile().c_str());
    struct Case {
        std::string sa;
        bool mended;
    } cases[] = {
        {"", false},  // no "sa": the given URL
        {tls.hostPort(), false},
        {"http://" + tls.hostPort(), true},
        {"HTTP://" + tls.hostPort(), true},
        {"hTtP://" + tls.hostPort(), true},
        {tls.url(), false},
        {"HTTPS://" + tls.hostPort(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sa);
        tls.cloud().clear();
        tls.cloud().onJson("POST", "/v2/s", LoginReply(c.sa));
        tls.cloud().onJson("GET", "/v2/m", OkList(R"({"n":"cam1","sn":"SN1"})"));
        tls.cloud().onJson("GET", "/KEVO/V1.0/Device/SN1/ChannelList", OkReply(R"({"CL":[{"CID":1}]})"));
        m_log.mark();
        void* h = CloudLogin(tls.url());
        ASSERT_NE(h, nullptr) << QUORVA_GetLastError();
        EXPECT_EQ(m_log.contains("(ns_Zantor::CCloudBase::loginCloud) Cloud address is plain http after an https "
                                 "login, https kept : " +
                                 c.sa),
                  c.mended);

        WalkTheAccount(h);

        ASSERT_EQ(tls.cloud().count(), 4u);
        EXPECT_EQ(tls.cloud().requests("GET", "/v2/m")[0].authorization, "user:digest");
        EXPECT_EQ(tls.cloud().last().body.find(R"("t":"Register")"), std::string::npos) << "a command, not a login";
        QUORVA_Logout(h);
    }
}

// Whatever form "sa" takes after an https login, the plain listener it names sees a TLS
// handshake or nothing, never a request: not for a query, the channel list or a command. Only
// a scheme at the very start is one ("host/://", "host?next=https://..." and "host#://" have
// none and become https); a scheme libcurl does not speak is refused before anything is sent.
TEST_F(HttpsTest, PlainListenerAtTheServiceAddressSeesOnlyTls) {
    qtest::TlsCloud tls;
    ScopedEnv ca("QUORVA_CA_FILE", tls.caFile().c_str());
    const struct {
        const char* prefix;
        const char* suffix;
        bool reached;  // over TLS; false: not at all
    } cases[] = {
        {"", "", true},     {"http://", "", true},  {"", "/://", true},    {"", "?next=https://cloud.example", true},
        {"", "#://", true}, {"HTTPS://", "", true}, {"hTtP://", "", true}, {"a+b.c://", "", false},
    };
    for (const auto& c : cases) {
        qtest::RecordingServer plain;
        const std::string sa = c.prefix + plain.hostPort() + c.suffix;
        SCOPED_TRACE(sa);
        tls.cloud().onJson("POST", "/v2/s", LoginReply(sa));
        void* h = CloudLogin(tls.url());
        ASSERT_NE(h, nullptr) << QUORVA_GetLastError();
        EXPECT_EQ(QUORVA_FindCloudDevList(h), nullptr);
        EXPECT_EQ(QUORVA_FindDeviceChlList(h, "SN1"), nullptr);
        EXPECT_EQ(QUORVA_ModifyCloudOrg(h, 1, "Gate"), 0);
        const std::string got = plain.received();
        EXPECT_EQ(plain.accepted(), c.reached ? 3u : 0u);
        if (c.reached) {
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0], '\x16') << "a TLS handshake record";
        }
        EXPECT_EQ(got.find("Authorization"), std::string::npos);
        EXPECT_EQ(got.find("HTTP/1.1"), std::string::npos);
        EXPECT_EQ(got.find("digest"), std::string::npos);
        QUORVA_Logout(h);
    }
}

// A device the cloud places at another address ("ki") after an https login, named with
// "http://" or with no scheme at all, is asked there over https; QUORVA_Connect hands the same
// https address to the tunnel library and makes its connection there, over TLS too.
TEST_F(HttpsTest, DeviceCloudAddressOfAnHttpsLoginStaysHttps) {
    qtest::TlsCloud tls;
    qtest::TlsCloud other;
    qtest::TempDir dir;
    // One bundle trusts both clouds.
    const std::string bundle = dir.path() + "/both.pem";
    {
        FILE* out = std::fopen(bundle.c_str(), "w");
        ASSERT_NE(out, nullptr);
        for (const std::string& file : {tls.caFile(), other.caFile()}) {
            FILE* in = std::fopen(file.c_str(), "r");
            ASSERT_NE(in, nullptr);
            for (int ch = std::fgetc(in); ch != EOF; ch = std::fgetc(in)) std::fputc(ch, out);
            std::fclose(in);
        }
        std::fclose(out);
    }
    ScopedEnv ca("QUORVA_CA_FILE", bundle.c_str());
    VarroSim_Reset();
    ASSERT_EQ(VarroSim_AddDevice("THERE", "peer-there", "127.0.0.1", 9, "127.0.0.1", 9), 0);
    tls.cloud().onJson("POST", "/v2/s", LoginReply(""));
    other.cloud().onJson(
        "GET", "/v2/m/cam1",
        OkList(R"({"pl":"http;rtsp","lp":"80;554","np":"81;555","sn":"THERE","sip":"127.0.0.1","os":"true"})"));
    other.cloud().onJson("GET", "/v2/m", OkList(R"({"n":"cam1","sn":"THERE"})"));
    void* h = CloudLogin(tls.url());
    ASSERT_NE(h, nullptr) << QUORVA_GetLastError();
    const std::string mended = "https://" + other.hostPort();
    for (const std::string& ki : {"http://" + other.hostPort(), other.hostPort()}) {
        SCOPED_TRACE(ki);
        other.cloud().clear();
        tls.cloud().onJson("GET", "/v2/m/cam1", OkList(R"({"pl":"http","lp":"80","np":"81","ki":")" + ki + R"("})"));
        m_log.mark();
        QUORVA_DEV_NAT_INFO_S st{};
        ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 1) << QUORVA_GetLastError();
        EXPECT_STREQ(st.szDeviceSN, "THERE");
        EXPECT_STREQ(st.szCloudSrvUrl, ki.c_str());
        ASSERT_EQ(other.cloud().count(), 1u);
        EXPECT_EQ(other.cloud().last().authorization, "user:digest");
        EXPECT_EQ(m_log.contains("(ns_Zantor::CQuorvaBase::getCloudDevNatInfo) Cloud address is plain http after an "
                                 "https login, https kept : " +
                                 ki),
                  ki[0] == 'h');

        QUORVA_CONNECT_INFO_S stInfo{};
        void* dev = QUORVA_Connect(h, "cam1", QUORVA_CONNECT_MODE_RELAY, 0, 1, &st, &stInfo);
        ASSERT_NE(dev, nullptr) << QUORVA_GetLastError();
        EXPECT_EQ(qtest::CountCalls("Varro_CreateClientV4(user,digest," + mended + ",cam1,THERE,127.0.0.1)"), 1u);
        // The connection carries the account to the device's cloud.
        void* devices = QUORVA_FindCloudDevList(dev);
        EXPECT_NE(devices, nullptr) << QUORVA_GetLastError();
        QUORVA_FindCloseDevList(devices);
        EXPECT_EQ(other.cloud().count("GET", "/v2/m"), 1u);
        EXPECT_EQ(QUORVA_Disconnect(dev), 1);
        VarroSim_Reset();
        ASSERT_EQ(VarroSim_AddDevice("THERE", "peer-there", "127.0.0.1", 9, "127.0.0.1", 9), 0);
    }

    // The login's own address named with "http://" is the same cloud: no repeat.
    tls.cloud().clear();
    other.cloud().clear();
    tls.cloud().onJson("GET", "/v2/m/cam1",
                       OkList(R"({"pl":"http","lp":"80","np":"81","ki":"http://)" + tls.hostPort() + R"("})"));
    QUORVA_DEV_NAT_INFO_S st{};
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 1) << QUORVA_GetLastError();
    EXPECT_EQ(tls.cloud().count(), 1u);
    EXPECT_EQ(other.cloud().count(), 0u);
    QUORVA_Logout(h);
    VarroSim_Reset();
}

// The transport backs the parse: every transfer of an https login allows https alone, so an
// address that lost its scheme still goes over TLS. A plain-HTTP login keeps libcurl's guess.
TEST_F(HttpsTest, TransfersOfAnHttpsLoginAllowHttpsAlone) {
    for (const char* login : {"HTTPS://cloud.example", "http://cloud.example"}) {
        SCOPED_TRACE(login);
        const bool https = login[4] == 'S';
        ns_Zantor::CCloudBase base;
        base.setAccount(login, "user", "digest");
        EXPECT_EQ(base.httpsOnly(), https);
        qtest::RecordingServer plain;
        ns_Zantor::CCloudDevQryList list;
        EXPECT_NE(base.getCloudDevListByUrl(plain.hostPort() + "/v2/m", list), 0);
        const std::string got = plain.received();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0] == '\x16', https);
        EXPECT_EQ(got.find("Authorization") == std::string::npos, https);
    }
}

// Plain-HTTP logins keep their addresses; the channel list adds "http://" only where the
// address has no scheme.
TEST_F(HttpsTest, PlainLoginKeepsItsAddresses) {
    for (const std::string& sa : {m_cloud.hostPort(), m_cloud.url()}) {
        SCOPED_TRACE(sa);
        m_cloud.clear();
        m_cloud.onJson("POST", "/v2/s", LoginReply(sa));
        m_cloud.onJson("GET", "/KEVO/V1.0/Device/SN1/ChannelList", OkReply(R"({"CL":[{"CID":1}]})"));
        m_log.mark();
        void* h = CloudLogin(m_cloud.url());
        ASSERT_NE(h, nullptr);
        void* channels = QUORVA_FindDeviceChlList(h, "SN1");
        EXPECT_NE(channels, nullptr) << QUORVA_GetLastError();
        QUORVA_FindCloseCloudDevChlList(channels);
        EXPECT_EQ(m_cloud.count(), 2u);
        EXPECT_FALSE(m_log.contains("https kept"));
        QUORVA_Logout(h);
    }
}

// Which settings verify the cloud: ours before OpenSSL's, a file or a hashed folder; without
// any the system store does not know the private CA, and the log says so.
TEST_F(HttpsTest, CaSettingsVerifyThePrivateCloud) {
    qtest::TlsCloud tls;
    qtest::TlsCloud stranger;  // another CA
    qtest::TempDir dir;
    const std::string hashed = qtest::MakeHashedCaFolder(tls.caFile(), dir);
    tls.cloud().onJson("POST", "/v2/s", LoginReply(""));
    struct Case {
        const char* name;
        std::string value;
        const char* name2;
        std::string value2;
        bool ok;
    } cases[] = {
        {"QUORVA_CA_FILE", tls.caFile(), nullptr, "", true},
        {"QUORVA_CA_PATH", hashed, nullptr, "", true},
        {"SSL_CERT_FILE", tls.caFile(), nullptr, "", true},
        {"SSL_CERT_DIR", hashed, nullptr, "", true},
        {"QUORVA_CA_FILE", stranger.caFile(), "SSL_CERT_FILE", tls.caFile(), false},  // ours first
        {"QUORVA_CA_FILE", "", nullptr, "", false},                                   // empty: unset
        {nullptr, "", nullptr, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "none") + "=" + c.value + " " + (c.name2 ? c.name2 : ""));
        ScopedEnv one(c.name ? c.name : "QUORVA_TEST_UNUSED", c.name ? c.value.c_str() : nullptr);
        ScopedEnv two(c.name2 ? c.name2 : "QUORVA_TEST_UNUSED2", c.name2 ? c.value2.c_str() : nullptr);
        m_log.mark();
        void* h = CloudLogin(tls.url());
        EXPECT_EQ(h != nullptr, c.ok);
        if (h != nullptr) {
            QUORVA_Logout(h);
            continue;
        }
        EXPECT_EQ(QUORVA_GetLastError(), static_cast<unsigned int>(-1));
        EXPECT_TRUE(
            m_log.contains("(ns_Zantor::CHttp::httpPostBody) Http curl perform fail reason : SSL certificate "
                           "problem: unable to get local issuer certificate, url : " +
                           tls.url() + "/v2/s"))
            << m_log.find("fail reason");
    }
}

// A certificate for another name fails with libcurl's reason, as a refused port does with its
// own (and code 200); neither line holds the credentials.
TEST_F(HttpsTest, FailureReasonTellsWrongNameFromRefusedPort) {
    qtest::TlsCloud named("127.0.0.1", {"cloud.example"});
    named.cloud().onJson("POST", "/v2/s", LoginReply(""));
    ScopedEnv ca("QUORVA_CA_FILE", named.caFile().c_str());
    EXPECT_EQ(CloudLogin(named.url()), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), static_cast<unsigned int>(-1));
    EXPECT_TRUE(
        m_log.contains("Http curl perform fail reason : SSL: no alternative certificate subject name matches "
                       "target host name '127.0.0.1', url : " +
                       named.url() + "/v2/s"))
        << m_log.find("fail reason");
    EXPECT_EQ(named.cloud().count(), 0u);

    qtest::ClosedPort closed;
    m_log.mark();
    EXPECT_EQ(CloudLogin("https://" + closed.hostPort()), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), 200u);
    EXPECT_TRUE(m_log.contains("Http curl perform fail reason : Failed to connect to 127.0.0.1 port " +
                               std::to_string(closed.port())))
        << m_log.find("fail reason");
    for (const std::string& line : m_log.lines()) EXPECT_EQ(line.find("digest"), std::string::npos) << line;
}

// Behind a proxy https goes through CONNECT, so the proxy never sees the credentials; a
// no_proxy host is reached directly.
TEST_F(HttpsTest, ProxyTunnelsHttpsAndNoProxyBypassesIt) {
    qtest::TlsCloud tls;
    qtest::ConnectProxy proxy;
    ScopedEnv ca("QUORVA_CA_FILE", tls.caFile().c_str());
    ScopedEnv via("https_proxy", proxy.url().c_str());
    tls.cloud().onJson("POST", "/v2/s", LoginReply(tls.hostPort()));
    tls.cloud().onJson("GET", "/v2/m", OkList(R"({"n":"cam1","sn":"SN1"})"));

    void* h = CloudLogin(tls.url());
    ASSERT_NE(h, nullptr) << QUORVA_GetLastError() << m_log.find("fail reason");
    void* devices = QUORVA_FindCloudDevList(h);
    EXPECT_NE(devices, nullptr);
    QUORVA_FindCloseDevList(devices);
    std::vector<std::string> heads = proxy.heads();
    ASSERT_EQ(heads.size(), 2u);
    for (const std::string& head : heads) {
        EXPECT_EQ(head.compare(0, 8 + tls.hostPort().size(), "CONNECT " + tls.hostPort()), 0) << head;
        EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
    }
    EXPECT_EQ(tls.cloud().requests("GET", "/v2/m")[0].authorization, "user:digest");
    QUORVA_Logout(h);

    ScopedEnv bypass("no_proxy", "127.0.0.1");
    h = CloudLogin(tls.url());
    ASSERT_NE(h, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(proxy.heads().size(), 2u);
    EXPECT_EQ(tls.cloud().count("POST", "/v2/s"), 2u);
}

// IPv6 literals: the login URL, "sa", the channel list (which writes the scheme itself) and
// https.
TEST_F(HttpsTest, Ipv6LiteralsForLoginServiceAddressAndHttps) {
    qtest::FakeCloud cloud6("::1");
    ASSERT_EQ(cloud6.url(), "http://[::1]:" + std::to_string(cloud6.port()));
    cloud6.onJson("POST", "/v2/s", LoginReply(cloud6.hostPort()));
    cloud6.onJson("GET", "/v2/m", OkList(R"({"n":"cam1","sn":"SN1"})"));
    cloud6.onJson("GET", "/KEVO/V1.0/Device/SN1/ChannelList", OkReply(R"({"CL":[{"CID":1}]})"));
    void* h = CloudLogin(cloud6.url());
    ASSERT_NE(h, nullptr) << QUORVA_GetLastError();
    WalkTheAccount(h);
    EXPECT_EQ(cloud6.count(), 4u);
    EXPECT_EQ(cloud6.last().header("Host"), cloud6.hostPort());
    QUORVA_Logout(h);

    qtest::TlsCloud tls6("::1");
    ScopedEnv ca("QUORVA_CA_FILE", tls6.caFile().c_str());
    tls6.cloud().onJson("POST", "/v2/s", LoginReply(tls6.hostPort()));
    tls6.cloud().onJson("GET", "/v2/m", OkList(R"({"n":"cam1","sn":"SN1"})"));
    h = CloudLogin(tls6.url());
    ASSERT_NE(h, nullptr) << QUORVA_GetLastError() << m_log.find("fail reason");
    void* devices = QUORVA_FindCloudDevList(h);
    EXPECT_NE(devices, nullptr) << QUORVA_GetLastError();
    QUORVA_FindCloseDevList(devices);
    EXPECT_EQ(tls6.cloud().count(), 2u);
}

}  // namespace
