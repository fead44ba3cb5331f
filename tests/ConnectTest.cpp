// Connecting to a device: the NAT information from the fake cloud, the direct modes, the
// tunnel modes against the tunnel stand-in, the public address and NAT type learnt once per
// login, and closing connections.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "NetT2U.h"
#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"
#include "TunnelSupport.h"
#include "mem_management.h"
#include "varro_sim.h"

using ns_Zantor::CNetT2U;
using qtest::CountCalls;
using qtest::HasCall;
using qtest::ProbeCall;
using qtest::Ptr;
using qtest::Refused;

namespace {

// The device as the cloud describes it; its STUN server is the loopback coturn.
const char* const kDevice =
    R"({"pl":"http;rtsp","lp":"80;554","np":"8080;8554","ip":"203.0.113.7","li":"192.168.1.64",)"
    R"("sn":"SN-CAM1","sip":"127.0.0.1","os":"true"})";

class ConnectTest : public qtest::SdkFixture {
protected:
    void SetUp() override {
        VarroSim_Reset();
        CNetT2U::NetT2U_SetPortCounters(CNetT2U::T2U_HTTP_PORT_BASE, CNetT2U::T2U_RTSP_PORT_BASE);
        SdkFixture::SetUp();
        if (HasFatalFailure()) return;
        m_cloud.onJson("GET", "/v2/m/cam1", qtest::OkList(kDevice));
        m_cloud.onJson("GET", "/v6/m/cam1", qtest::OkList(kDevice));
        m_login = login(false);
        ASSERT_NE(m_login, nullptr);
    }
    void TearDown() override {
        QUORVA_Logout(m_login);
        SdkFixture::TearDown();
        VarroSim_Reset();
    }

    void* login(bool bPreset) { return qtest::LoginAliceOrPreset(m_cloud.url(), bPreset); }
    QUORVA_DEV_NAT_INFO_S natInfo(void* pLogin) {
        QUORVA_DEV_NAT_INFO_S st{};
        EXPECT_EQ(QUORVA_GetDeviceNatInfo(pLogin, "cam1", 0, 0, &st), 1);
        return st;
    }
    void* connect(uint32_t dwMode, QUORVA_DEV_NAT_INFO_S& stNat, QUORVA_CONNECT_INFO_S& stInfo,
                  uint32_t dwNoNatProbe = 0, void* pLogin = nullptr) {
        return QUORVA_Connect(pLogin != nullptr ? pLogin : m_login, "cam1", dwMode, 0, dwNoNatProbe, &stNat, &stInfo);
    }

    void* m_login = nullptr;
};

}  // namespace

TEST_F(ConnectTest, StunPortsAutoModeFallsBackToRelayAndForwardsHttp) {
    qtest::RawReplyServer web("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\ndevice-web");
    qtest::RawReplyServer rtsp("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
    ASSERT_EQ(VarroSim_AddDevice("SN-CAM1", "peer-cam1", "127.0.0.1", web.port(), "127.0.0.1", rtsp.port()), 0);
    // Hole punching never answers; the relay connects.
    ASSERT_EQ(VarroSim_SetConnectOutcome(VARRO_SIM_V6, 1, VARRO_SIM_NO_ANSWER, 0), 0);
    // 26001 and 38002 on a quiet machine. The search runs after the hole-punch wait, when other
    // tests' connections may have freed or taken ports (38002 lies in the ephemeral range), so
    // only its start is certain here; the exact rule is the NetT2U tests' business.

    QUORVA_DEV_NAT_INFO_S stNat = natInfo(m_login);
    QUORVA_CONNECT_INFO_S stInfo{};
    void* pDev = connect(QUORVA_CONNECT_MODE_AUTO, stNat, stInfo);
    ASSERT_NE(pDev, nullptr);
    EXPECT_STREQ(stInfo.szIP, "127.0.0.1");
    EXPECT_STREQ(stInfo.szClientPublicIP, "127.0.0.1");  // as coturn saw us
    EXPECT_EQ(stInfo.dwActualConnectMode, 4u);
    EXPECT_GE(stInfo.dwHttpPort, 26001u);
    EXPECT_GE(stInfo.dwRtspPort, 38002u);
    EXPECT_EQ(stNat.adwNatPort[QUORVA_NAT_PORT_HTTP], stInfo.dwHttpPort);
    EXPECT_EQ(stNat.adwNatPort[QUORVA_NAT_PORT_RTSP], stInfo.dwRtspPort);

    EXPECT_TRUE(HasCall("Varro_CreateClientV4(alice,pw," + m_cloud.url() + ",cam1,SN-CAM1,127.0.0.1)"));
    EXPECT_TRUE(HasCall(ProbeCall("127.0.0.1")));
    EXPECT_TRUE(HasCall("Varro_SetNATType(2)"));
    EXPECT_TRUE(HasCall("Varro_ClientTryConnectDeviceViaTennelV6(SN-CAM1,1,0.0)"));
    EXPECT_TRUE(HasCall("Varro_ClientTryConnectDeviceViaTennelV6(SN-CAM1,2,0.0)"));
    EXPECT_TRUE(m_log.contains("Try T2U Connect time out."));
    EXPECT_TRUE(
        m_log.contains("NetT2U_TryConnect by.Try Burrow Fail. recode : 19, going to try TURN. DeviceName[cam1]"));
    EXPECT_TRUE(
        m_log.contains("Success.pszDeviceSN[SN-CAM1], StunIP[127.0.0.1],dwNetworkMode[3], ActualConnectMode[4]"));
    EXPECT_TRUE(m_log.contains("(QUORVA_Connect) create connect success, user id : " + Ptr(m_login) +
                               ", DeviceID : " + Ptr(pDev)));

    const std::string strReply =
        qtest::Exchange(stInfo.dwHttpPort, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(strReply.compare(0, 15, "HTTP/1.1 200 OK"), 0) << strReply;
    EXPECT_EQ(strReply.substr(strReply.size() >= 10 ? strReply.size() - 10 : 0), "device-web") << strReply;

    // The DeviceID is a login handle of its own carrying the learnt public address.
    char szAddr[QUORVA_IP_ADDR_LEN] = {0};
    unsigned int dwPort = 0;
    EXPECT_EQ(QUORVA_GetNatIP(pDev, "", szAddr, &dwPort), 1);
    EXPECT_STREQ(szAddr, "127.0.0.1");

    EXPECT_EQ(QUORVA_Disconnect(pDev), 1);
    EXPECT_TRUE(m_log.contains("(QUORVA_Disconnect) Disconnect succeed, device id : " + Ptr(pDev)));
    EXPECT_EQ(VarroSim_GetClientCount(), 0);
    EXPECT_TRUE(Refused(stInfo.dwHttpPort));
    EXPECT_TRUE(Refused(stInfo.dwRtspPort));
    m_log.mark();
    EXPECT_EQ(QUORVA_Disconnect(pDev), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 103u);
    EXPECT_TRUE(m_log.contains("(QUORVA_Disconnect) Not find the DeviceID : " + Ptr(pDev)));
}

TEST_F(ConnectTest, StunDirectModesUseTheRecordAndTheCachedPublicAddress) {
    QUORVA_DEV_NAT_INFO_S stNat = natInfo(m_login);
    QUORVA_CONNECT_INFO_S stInfo{};
    void* pLocal = connect(QUORVA_CONNECT_MODE_LOCAL, stNat, stInfo);
    ASSERT_NE(pLocal, nullptr);
    EXPECT_STREQ(stInfo.szIP, "192.168.1.64");
    EXPECT_EQ(stInfo.dwHttpPort, 80u);
    EXPECT_EQ(stInfo.dwRtspPort, 554u);
    EXPECT_EQ(stInfo.dwActualConnectMode, 1u);
    EXPECT_STREQ(stInfo.szClientPublicIP, "127.0.0.1");
    EXPECT_EQ(VarroSim_GetCallCount(), 0);  // no tunnel, no NAT-type probe

    // The second connection names no usable STUN server (an empty name fails at once): the
    // login already knows its address and asks nobody.
    std::memset(stNat.szStunIP, 0, sizeof(stNat.szStunIP));
    QUORVA_CONNECT_INFO_S stNatInfo{};
    void* pNat = connect(QUORVA_CONNECT_MODE_NAT, stNat, stNatInfo);
    ASSERT_NE(pNat, nullptr);
    EXPECT_STREQ(stNatInfo.szIP, "203.0.113.7");
    EXPECT_EQ(stNatInfo.dwHttpPort, 8080u);
    EXPECT_EQ(stNatInfo.dwRtspPort, 8554u);
    EXPECT_EQ(stNatInfo.dwActualConnectMode, 2u);
    EXPECT_STREQ(stNatInfo.szClientPublicIP, "127.0.0.1");

    // No mapped HTTP port: nothing to connect to.
    stNat.adwNatPort[QUORVA_NAT_PORT_HTTP] = 0;
    QUORVA_CONNECT_INFO_S stNone{};
    const uint32_t dwObjects = ns_Zantor::MEM_GetUsrMemCount();
    EXPECT_EQ(connect(QUORVA_CONNECT_MODE_NAT, stNat, stNone), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), 8u);
    EXPECT_TRUE(m_log.contains("Create connect fail, retcode : 53, cloud count userID : " + Ptr(m_login) +
                               ", device username : cam1"));
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), dwObjects);  // the failed connection is gone
    EXPECT_STREQ(stNone.szIP, "");

    EXPECT_EQ(QUORVA_Disconnect(pLocal), 1);
    EXPECT_EQ(QUORVA_Disconnect(pNat), 1);
}

TEST_F(ConnectTest, StunPortsTunnelModesProbeTheNatTypeOncePerLogin) {
    ASSERT_EQ(VarroSim_AddDevice("SN-CAM1", "peer-cam1", "127.0.0.1", 9, "127.0.0.1", 9), 0);
    QUORVA_DEV_NAT_INFO_S stNat = natInfo(m_login);
    QUORVA_CONNECT_INFO_S stInfo{};

    // A failed NAT-type probe stops the connection and is not remembered.
    ASSERT_EQ(VarroSim_PushProbeResult(CNetT2U::NetT2U_StunVariant() == 1 ? VARRO_SIM_PROBE : VARRO_SIM_PROBE_V1, -1),
              0);
    EXPECT_EQ(connect(QUORVA_CONNECT_MODE_BURROW, stNat, stInfo), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), 8u);
    EXPECT_TRUE(m_log.contains("Login cloud device, Get Nat type failed, retcode: 1, device user name: cam1"));
    EXPECT_TRUE(m_log.contains("Create connect fail, retcode : 16, "));
    EXPECT_EQ(CountCalls("Varro_CreateClientV4"), 0u);

    // Mode 7 acts as 3: hole punching first, which connects here.
    VarroSim_ClearCalls();
    void* pFirst = connect(7, stNat, stInfo);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(stInfo.dwActualConnectMode, 5u);
    EXPECT_STREQ(stInfo.szIP, "127.0.0.1");
    EXPECT_EQ(stInfo.dwHttpPort, stNat.adwNatPort[QUORVA_NAT_PORT_HTTP]);
    EXPECT_GT(stInfo.dwHttpPort, 26000u);
    EXPECT_TRUE(HasCall(ProbeCall("127.0.0.1")));
    EXPECT_TRUE(HasCall("Varro_SetNATType(2)"));
    EXPECT_EQ(CountCalls("Varro_ClientTryConnectDeviceViaTennelV6"), 1u);
    EXPECT_TRUE(HasCall("Varro_ClientTryConnectDeviceViaTennelV6(SN-CAM1,1,0.0)"));
    EXPECT_TRUE(m_log.contains("NetT2U_ProbeForNATType success. pCloud[" + Ptr(m_login) + "] LocalNatType[2]"));
    EXPECT_TRUE(m_log.contains("NetT2U_SetNATType success. LocalNatType[2]"));
    EXPECT_TRUE(m_log.contains("dwNetworkMode[3], ActualConnectMode[5]"));

    // The second connection of the login probes neither STUN (an empty server name would
    // fail at once) nor the NAT type again, but still tells the library the type.
    std::memset(stNat.szStunIP, 0, sizeof(stNat.szStunIP));
    VarroSim_ClearCalls();
    QUORVA_CONNECT_INFO_S stRelay{};
    void* pRelay = connect(QUORVA_CONNECT_MODE_RELAY, stNat, stRelay);
    ASSERT_NE(pRelay, nullptr);
    EXPECT_EQ(stRelay.dwActualConnectMode, 4u);
    EXPECT_EQ(CountCalls("Varro_ProbeForNATType"), 0u);
    EXPECT_TRUE(HasCall("Varro_SetNATType(2)"));
    EXPECT_TRUE(HasCall("Varro_CreateClientV4(alice,pw," + m_cloud.url() + ",cam1,SN-CAM1,)"));
    EXPECT_TRUE(HasCall("Varro_ClientTryConnectDeviceViaTennelV6(SN-CAM1,2,0.0)"));

    // dwNoNatProbe skips the NAT-type steps altogether.
    VarroSim_ClearCalls();
    QUORVA_CONNECT_INFO_S stNoProbe{};
    void* pNoProbe = connect(QUORVA_CONNECT_MODE_BURROW, stNat, stNoProbe, 1);
    ASSERT_NE(pNoProbe, nullptr);
    EXPECT_EQ(CountCalls("Varro_SetNATType"), 0u);

    EXPECT_EQ(QUORVA_Disconnect(pFirst), 1);
    EXPECT_EQ(QUORVA_Disconnect(pRelay), 1);
    EXPECT_EQ(QUORVA_Disconnect(pNoProbe), 1);
    EXPECT_EQ(VarroSim_GetClientCount(), 0);
}

TEST_F(ConnectTest, StunPortsTunnelFailuresAndThePresetLogin) {
    ASSERT_EQ(VarroSim_AddDevice("SN-CAM1", "peer-cam1", "127.0.0.1", 9, "127.0.0.1", 9), 0);
    QUORVA_DEV_NAT_INFO_S stNat = natInfo(m_login);
    const uint32_t dwDeviceHttp = stNat.adwNatPort[QUORVA_NAT_PORT_HTTP];
    struct Case {
        uint32_t dwMode;
        int iOutcome;
        const char* pszLine;
    } cases[] = {
        {QUORVA_CONNECT_MODE_BURROW, VARRO_SIM_FAILED,
         "Try connect t2u fail, retcode : 1, cloud username : alice, DeviceName : cam1"},
        {QUORVA_CONNECT_MODE_AUTO, VARRO_SIM_FAILED,
         "NetT2U_TryConnect Burrow&TURN fail, retcode : 1, cloud username : alice, DeviceName : cam1"},
        // The notification names a peer the client's table does not list: nothing forwarded.
        {QUORVA_CONNECT_MODE_BURROW, VARRO_SIM_UNKNOWN_PEER, "Tunnel peer not in the client's table, peer : peer-cam1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLine);
        ASSERT_EQ(VarroSim_SetConnectOutcome(VARRO_SIM_V6, -1, c.iOutcome, 0), 0);
        m_log.mark();
        QUORVA_CONNECT_INFO_S stInfo{};
        EXPECT_EQ(connect(c.dwMode, stNat, stInfo), nullptr);
        EXPECT_EQ(QUORVA_GetLastError(), 8u);
        EXPECT_TRUE(m_log.contains(c.pszLine));
        EXPECT_TRUE(m_log.contains("T2U connect Failed."));
        EXPECT_TRUE(m_log.contains("Create connect fail, retcode : 1, "));
        // The device's own mapped port survives a failed tunnel.
        EXPECT_EQ(stNat.adwNatPort[QUORVA_NAT_PORT_HTTP], dwDeviceHttp);
    }
    EXPECT_EQ(VarroSim_GetClientCount(), 0);

    // A preset login connects with the call that names the STUN server; the device's own
    // cloud address goes to the tunnel.
    VarroSim_Reset();
    ASSERT_EQ(VarroSim_AddDevice("SN-CAM1", "peer-cam1", "127.0.0.1", 9, "127.0.0.1", 9), 0);
    void* pPreset = login(true);
    ASSERT_NE(pPreset, nullptr);
    QUORVA_DEV_NAT_INFO_S stPresetNat = natInfo(pPreset);
    std::strcpy(stPresetNat.szCloudSrvUrl, "http://other-cloud.test");
    QUORVA_CONNECT_INFO_S stInfo{};
    void* pDev = connect(QUORVA_CONNECT_MODE_RELAY, stPresetNat, stInfo, 0, pPreset);
    ASSERT_NE(pDev, nullptr);
    EXPECT_TRUE(HasCall(
        "Varro_CreateClientV4(noaccount_default,5f3a9e0b7c21d4486e9fa0b3c7d15e2a,http://other-cloud.test,cam1,SN-CAM1,"
        "127.0.0.1)"));
    EXPECT_TRUE(HasCall("Varro_ClientTryConnectDeviceViaTennelV5(SN-CAM1,2,127.0.0.1,0.0)"));
    EXPECT_TRUE(m_log.contains("pszDeviceSN=SN-CAM1,dwNetMode=2,m_strStunIP=127.0.0.1"));
    EXPECT_EQ(QUORVA_Disconnect(pDev), 1);
    EXPECT_EQ(QUORVA_Logout(pPreset), 1);
}

TEST_F(ConnectTest, StunOfflineDeviceIsRefusedBeforeAnyProbe) {
    QUORVA_DEV_NAT_INFO_S stNat = natInfo(m_login);
    std::strcpy(stNat.szOnlineStatus, "false");
    QUORVA_CONNECT_INFO_S stInfo{};
    EXPECT_EQ(connect(QUORVA_CONNECT_MODE_AUTO, stNat, stInfo), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), 8u);
    EXPECT_TRUE(m_log.contains("Create connect failed. Device offline, device user name : cam1"));
    EXPECT_TRUE(m_log.contains("Create connect fail, retcode : 103, "));
    EXPECT_EQ(VarroSim_GetCallCount(), 0);
    // The record names the live STUN server: had it been asked, the login would now know
    // its address and answer without asking (an empty server name fails at once).
    char szAddr[QUORVA_IP_ADDR_LEN] = {0};
    unsigned int dwPort = 0;
    EXPECT_EQ(QUORVA_GetNatIP(m_login, "", szAddr, &dwPort), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 10u);
}

TEST_F(ConnectTest, NoPublicAddressAndBadArguments) {
    QUORVA_DEV_NAT_INFO_S stNat = natInfo(m_login);
    QUORVA_CONNECT_INFO_S stInfo{};
    const uint32_t dwObjects = ns_Zantor::MEM_GetUsrMemCount();

    // No public address (both STUN exchanges fail at once for an empty server name).
    std::memset(stNat.szStunIP, 0, sizeof(stNat.szStunIP));
    EXPECT_EQ(connect(QUORVA_CONNECT_MODE_LOCAL, stNat, stInfo), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), 8u);
    EXPECT_TRUE(m_log.contains(
        "Get nat info fail, retcode : 1, cloud username : alice, device user name : cam1, IP : , port 0"));
    EXPECT_TRUE(m_log.contains("Create connect fail, retcode : 53, "));
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), dwObjects);

    struct Case {
        void* pLogin;
        const char* pszName;
        QUORVA_DEV_NAT_INFO_S* pNat;
        QUORVA_CONNECT_INFO_S* pInfo;
        const char* pszLine;
        uint32_t dwErr;
    } cases[] = {
        {nullptr, "cam1", &stNat, &stInfo, "Invalid param, lpUserID : ", 5},
        {m_login, nullptr, &stNat, &stInfo, "Invalid param, pszDeviceName : ", 5},
        {m_login, "cam1", nullptr, &stInfo, "Invalid param, pdwCount : ", 5},
        {m_login, "cam1", &stNat, nullptr, "Invalid param, pstDevInfo : ", 5},
        {&stInfo, "cam1", &stNat, &stInfo, "Not find the device userID : ", 103},
    };
    for (const Case& c : cases) {
        m_log.mark();
        EXPECT_EQ(QUORVA_Connect(c.pLogin, c.pszName, 1, 0, 0, c.pNat, c.pInfo), nullptr) << c.pszLine;
        EXPECT_EQ(QUORVA_GetLastError(), c.dwErr) << c.pszLine;
        EXPECT_TRUE(m_log.contains(std::string("(QUORVA_Connect) ") + c.pszLine)) << c.pszLine;
    }

    EXPECT_EQ(QUORVA_Disconnect(nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 5u);
    EXPECT_EQ(QUORVA_Disconnect(&stInfo), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 103u);
    EXPECT_TRUE(m_log.contains("(QUORVA_Disconnect) Not find the DeviceID : " + Ptr(&stInfo)));
}

TEST_F(ConnectTest, StunPortsConnectRacingALogoutOfItsAccountIsRefused) {
    ASSERT_EQ(VarroSim_AddDevice("SN-CAM1", "peer-cam1", "127.0.0.1", 9, "127.0.0.1", 9), 0);
    // The tunnel comes up a second after the attempt: the account is logged out meanwhile.
    ASSERT_EQ(VarroSim_SetConnectOutcome(VARRO_SIM_V6, -1, VARRO_SIM_CONNECTED, 1000), 0);
    QUORVA_DEV_NAT_INFO_S stNat = natInfo(m_login);
    QUORVA_CONNECT_INFO_S stInfo{};
    void* pDev = &stInfo;
    unsigned int dwError = 0;
    std::thread connector([&] {
        pDev = connect(QUORVA_CONNECT_MODE_BURROW, stNat, stInfo);
        dwError = QUORVA_GetLastError();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CountCalls("Varro_ClientTryConnectDeviceViaTennelV6(") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    void* pAccount = m_login;
    EXPECT_EQ(QUORVA_Logout(pAccount), 1);
    m_login = nullptr;
    connector.join();

    EXPECT_EQ(CountCalls("Varro_AddT2URule(peer-cam1,0,HttpPort,"), 1u)
        << "the tunnel came up before the connection was refused";
    EXPECT_EQ(pDev, nullptr) << "a connection outlived the account it was made for";
    EXPECT_EQ(dwError, QUORVA_ERR_NOT_FOUND);
    EXPECT_TRUE(m_log.contains("(QUORVA_Connect) Not find the device userID : " + Ptr(pAccount)));
    EXPECT_EQ(VarroSim_GetClientCount(), 0) << "the refused connection took its tunnel client with it";
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), 1u) << "only the SDK object is left";
}

TEST_F(ConnectTest, StunPortsLastReleaseOfAConnectionBlocksNoOtherCall) {
    ASSERT_EQ(VarroSim_AddDevice("SN-CAM1", "peer-cam1", "127.0.0.1", 9, "127.0.0.1", 9), 0);
    QUORVA_DEV_NAT_INFO_S stNat = natInfo(m_login);
    QUORVA_CONNECT_INFO_S stInfo{};
    void* pDev = connect(QUORVA_CONNECT_MODE_BURROW, stNat, stInfo);
    ASSERT_NE(pDev, nullptr);

    // Deleting the tunnel client (it joins the library's threads) is held up.
    VarroSim_ClearCalls();
    VarroSim_HoldDelete(1);
    int iDisconnected = -1;
    std::thread closer([&] { iDisconnected = QUORVA_Disconnect(pDev); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!HasCall("Varro_DeleteClient()") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(HasCall("Varro_DeleteClient()"));

    // Meanwhile calls on another login, a new login and the dump go on.
    auto other = std::async(std::launch::async, [&] {
        const int iClean = QUORVA_CleanKeepAlivePullStreamParam(m_login);
        void* pSecond = qtest::LoginTo(m_cloud.url(), "bob", "pw");
        const int iDump = QUORVA_DumpMemoryInfo();
        return iClean == 1 && pSecond != nullptr && QUORVA_Logout(pSecond) == 1 && iDump == 1;
    });
    const bool bDone = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(bDone) << "other calls waited for the connection's destruction";
    VarroSim_HoldDelete(0);
    closer.join();
    EXPECT_TRUE(other.get());
    EXPECT_EQ(iDisconnected, 1);
    EXPECT_EQ(VarroSim_GetClientCount(), 0);
}
