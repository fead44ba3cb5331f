// One scenario of the allocation-failure torture (scripts/torture.sh), run against the shared
// library of a -DQUORVA_TORTURE=ON build: the library fails its allocation number
// QUORVA_TORTURE_FAIL_AT and the scenario checks what the host can see. Every export either
// succeeds or fails with a documented code, the scenario goes on as a host would, and after
// QUORVA_Cleanup the memory dump lists nothing. A crash, a hang (the runner's time limit) or a
// leak (LeakSanitizer at exit) fails the run too.
//
//   torture_scenarios <session|nat|share|keepalive|connect> <work directory>
//
// The fake cloud runs in this process but allocates through the program's own operator new
// and never calls cJSON, so every counted allocation is the library's.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ErrorCodes.h"
#include "FakeCloud.h"
#include "QuorvaSDK.h"
#include "RawServers.h"
#include "quorva_config.h"
#include "varro_sim.h"

namespace {

int g_failures = 0;

void Fail(const std::string& strWhat) {
    std::fprintf(stderr, "torture check failed: %s\n", strWhat.c_str());
    ++g_failures;
}

// The result of one export: true on success; a failure must carry a documented last error.
bool Ok(const char* pszCall, bool bSucceeded) {
    if (bSucceeded) return true;
    const unsigned int dwErr = QUORVA_GetLastError();
    std::fprintf(stderr, "%s failed, last error %u\n", pszCall, dwErr);
    // 0 is no failure code.
    if (dwErr == 0 || !qtest::IsHeaderCode(dwErr, true))
        Fail(std::string(pszCall) + " failed with undocumented code " + std::to_string(dwErr));
    return false;
}
#define OK(call) Ok(#call, (call))

std::string ReadDir(const std::string& strDir) {
    std::string strAll;
    DIR* pDir = opendir(strDir.c_str());
    if (pDir == nullptr) return strAll;
    while (dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] == '.') continue;
        std::ifstream in(strDir + "/" + pEntry->d_name);
        std::stringstream ss;
        ss << in.rdbuf();
        strAll += ss.str();
    }
    closedir(pDir);
    return strAll;
}

// After QUORVA_Cleanup the dump must list nothing. The dump is written into a directory of
// its own; should the injected failure fall into the dump itself, it is taken once more.
void CheckEmptyDump(const std::string& strWork) {
    for (int i = 0; i < 2; ++i) {
        const std::string strDir = strWork + "/dump" + std::to_string(i);
        QUORVA_SetLogPath(strDir.c_str());
        QUORVA_DumpMemoryInfo();
        const std::string strLog = ReadDir(strDir);
        const size_t pos = strLog.find("GlobalMemSize=");
        if (pos == std::string::npos) continue;
        if (strLog.find("addr:") != std::string::npos || strLog.compare(pos, 15, "GlobalMemSize=0") != 0 ||
            std::isdigit(static_cast<unsigned char>(strLog[pos + 15])))
            Fail("memory dump after cleanup is not empty:\n" + strLog);
        return;
    }
    Fail("no memory dump written after cleanup");
}

void* Login(qtest::FakeCloud& cloud, bool bPreset) {
    QUORVA_ACCOUNT_INFO_S acc{};
    std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", cloud.url().c_str());
    if (bPreset) {
        acc.dwIsPresetAccount = 1;
    } else {
        std::strcpy(acc.szUserName, "alice");
        std::strcpy(acc.szPassword, "pw");
    }
    void* pLogin = QUORVA_Login(&acc);
    Ok("QUORVA_Login", pLogin != nullptr);
    return pLogin;
}

// Account commands on "/v2/s", told apart by "t".
void ServeAccountCommands(qtest::FakeCloud& cloud) {
    cloud.onRequest("POST", "/v2/s", [](const qtest::FakeRequest& req) {
        qtest::FakeReply reply;
        if (req.body.find("\"Register\"") != std::string::npos) {
            reply.body = R"({"result":0,"data":{"u":"alice"}})";
        } else if (req.body.find("\"UpdateNoAccount\"") != std::string::npos) {
            reply.body = R"({"result":0,"data":{"u":")" QUORVA_PRESET_USER R"(","p":"renewed"}})";
        } else if (req.body.find("\"BatchShareCancel\"") != std::string::npos) {
            reply.body = R"({"result":0,"data":[{"n":"dev1","st":"bob","fr":"43"},{"n":"dev2","st":"","fr":"0"}]})";
        } else {
            reply.body = R"({"result":0,"data":{}})";
        }
        return reply;
    });
}

const char* const kDevice =
    R"({"pl":"http;rtsp","lp":"80;554","np":"8080;8554","ip":"203.0.113.7","li":"192.168.1.64",)"
    R"("sn":"SN-CAM1","sip":"127.0.0.1","os":"true"})";

// init/login/list/drain/close/logout/cleanup.
void Session(qtest::FakeCloud& cloud) {
    cloud.onJson("GET", "/v2/m",
                 R"({"result":0,"data":[{"n":"dev1","n2":"Door","sn":"SN1","ip":"10.0.0.1","np":"80","os":"true"},)"
                 R"({"n":"dev2","n2":"Gate","sn":"SN2","ip":"10.0.0.2","np":"80","os":"false"}]})");
    void* pLogin = Login(cloud, false);
    if (pLogin == nullptr) return;
    void* pFind = QUORVA_FindCloudDevList(pLogin);
    if (Ok("QUORVA_FindCloudDevList", pFind != nullptr)) {
        QUORVA_CLOUD_DEV_INFO_S st{};
        while (QUORVA_FindNextDevInfo(pFind, &st) == 1) {
        }
        if (QUORVA_GetLastError() != QUORVA_ERR_NO_DATA) Ok("QUORVA_FindNextDevInfo", false);
        OK(QUORVA_FindCloseDevList(pFind) == 1);
    }
    OK(QUORVA_Logout(pLogin) == 1);
}

// A NAT-information call of the preset login whose first answer is 401: the credentials are
// renewed and the call repeated.
void Nat(qtest::FakeCloud& cloud) {
    qtest::FakeReply refused;
    refused.status = 401;
    qtest::FakeReply device;
    device.body = std::string(R"({"result":0,"data":[)") + kDevice + "]}";
    cloud.onSequence("GET", "/v6/m/cam1", {refused, device});
    void* pLogin = Login(cloud, true);
    if (pLogin == nullptr) return;
    QUORVA_DEV_NAT_INFO_S stNat{};
    OK(QUORVA_GetDeviceNatInfo(pLogin, "cam1", 0, 0, &stNat) == 1);
    OK(QUORVA_Logout(pLogin) == 1);
}

void Share(qtest::FakeCloud& cloud) {
    void* pLogin = Login(cloud, false);
    if (pLogin == nullptr) return;
    QUORVA_SHARE_TARGET_S astTargets[2] = {};
    std::strcpy(astTargets[0].szTargetName, "bob");
    std::strcpy(astTargets[1].szTargetName, "carol");
    QUORVA_SHARE_TARGET_S stOther{};
    std::strcpy(stOther.szTargetName, "dave");
    QUORVA_BATCH_DEV_SHARE_ITEM_S astItems[2] = {};
    std::strcpy(astItems[0].szDevUserName, "dev1");
    astItems[0].dwTargetNum = 2;
    astItems[0].pstShareTarget = astTargets;
    std::strcpy(astItems[1].szDevUserName, "dev2");
    astItems[1].dwTargetNum = 1;
    astItems[1].pstShareTarget = &stOther;
    QUORVA_BATCH_DEV_SHARE_LIST_S stList{1, 2, astItems};
    OK(QUORVA_StopBatchCloudDevShare(pLogin, &stList) == 1);
    OK(QUORVA_Logout(pLogin) == 1);
}

void KeepAlive(qtest::FakeCloud& cloud) {
    cloud.onJson("PUT", "/KEVO/V1.0/Live/cli/Pull/Keepalive", R"({"result":0,"data":{"ND":30}})");
    void* pLogin = Login(cloud, false);
    if (pLogin == nullptr) return;
    OK(QUORVA_AddKeepAlivePullStreamParam(pLogin, "req-1", "live-1") == 1);
    OK(QUORVA_AddKeepAlivePullStreamParam(pLogin, "req-2", "live-2") == 1);
    unsigned int dwDelay = 0;
    OK(QUORVA_KeepAlivePullStream(pLogin, "cli", &dwDelay) == 1);
    char szLive[QUORVA_TEXT_LEN] = {0};
    OK(QUORVA_FindKeepAlivePullStreamParam(pLogin, "req-1", szLive) == 1);
    OK(QUORVA_DeleteKeepAlivePullStreamParam(pLogin, "req-1") == 1);
    OK(QUORVA_CleanKeepAlivePullStreamParam(pLogin) == 1);
    OK(QUORVA_Logout(pLogin) == 1);
}

// Answers STUN Binding requests on 127.0.0.1:4000 with the sender's address (the connect
// scenario runs in a network namespace of its own).
class StunResponder {
public:
    StunResponder() {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(4000);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            Fail("STUN responder cannot bind 127.0.0.1:4000");
        m_thread = std::thread([this] { run(); });
    }
    ~StunResponder() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }

private:
    void run() {
        while (!m_stop) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (poll(&pfd, 1, 50) <= 0) continue;
            uint8_t buf[512];
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            ssize_t n = recvfrom(m_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 20 || buf[0] != 0 || buf[1] != 1) continue;
            uint8_t reply[32];
            std::memcpy(reply, buf, 20);
            reply[0] = 0x01;
            reply[1] = 0x01;
            reply[2] = 0;
            reply[3] = 12;
            const uint8_t attr[4] = {0x00, 0x20, 0x00, 0x08};
            std::memcpy(reply + 20, attr, 4);
            const uint16_t port = ntohs(from.sin_port) ^ 0x2112;
            const uint32_t ip = ntohl(from.sin_addr.s_addr) ^ 0x2112A442u;
            const uint8_t value[8] = {0,
                                      1,
                                      static_cast<uint8_t>(port >> 8),
                                      static_cast<uint8_t>(port),
                                      static_cast<uint8_t>(ip >> 24),
                                      static_cast<uint8_t>(ip >> 16),
                                      static_cast<uint8_t>(ip >> 8),
                                      static_cast<uint8_t>(ip)};
            std::memcpy(reply + 24, value, 8);
            (void)sendto(m_fd, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A connection through the tunnel stand-in (relay), one request over its forwarded port.
void Connect(qtest::FakeCloud& cloud) {
    StunResponder stun;
    qtest::RawReplyServer web("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\ndevice-web");
    qtest::RawReplyServer rtsp("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
    VarroSim_Reset();
    if (VarroSim_AddDevice("SN-CAM1", "peer-cam1", "127.0.0.1", web.port(), "127.0.0.1", rtsp.port()) != 0)
        Fail("tunnel stand-in refused the device");
    cloud.onJson("GET", "/v2/m/cam1", std::string(R"({"result":0,"data":[)") + kDevice + "]}");
    void* pLogin = Login(cloud, false);
    if (pLogin == nullptr) return;
    QUORVA_DEV_NAT_INFO_S stNat{};
    if (OK(QUORVA_GetDeviceNatInfo(pLogin, "cam1", 0, 0, &stNat) == 1)) {
        QUORVA_CONNECT_INFO_S stInfo{};
        void* pDev = QUORVA_Connect(pLogin, "cam1", QUORVA_CONNECT_MODE_RELAY, 0, 1, &stNat, &stInfo);
        if (Ok("QUORVA_Connect", pDev != nullptr)) OK(QUORVA_Disconnect(pDev) == 1);
    }
    OK(QUORVA_Logout(pLogin) == 1);
    VarroSim_Reset();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <session|nat|share|keepalive|connect> <work directory>\n", argv[0]);
        return 2;
    }
    const std::string strScenario = argv[1];
    const std::string strWork = argv[2];
    void (*pfnScenario)(qtest::FakeCloud&) = strScenario == "session"     ? Session
                                             : strScenario == "nat"       ? Nat
                                             : strScenario == "share"     ? Share
                                             : strScenario == "keepalive" ? KeepAlive
                                             : strScenario == "connect"   ? Connect
                                                                          : nullptr;
    if (pfnScenario == nullptr) {
        std::fprintf(stderr, "unknown scenario %s\n", argv[1]);
        return 2;
    }
    {
        qtest::FakeCloud cloud;
        ServeAccountCommands(cloud);
        OK(QUORVA_SetLogPath((strWork + "/log").c_str()) == 1);
        if (OK(QUORVA_Init() == 1)) {
            OK(QUORVA_SetClientID("cli") == 1);
            pfnScenario(cloud);
        }
        QUORVA_Cleanup();
        // A body the library could not build whole is not sent at all.
        for (const qtest::FakeRequest& req : cloud.requests()) {
            // Account commands name themselves in "t"; the live interface's bodies do not.
            const bool bNamed =
                req.path.find("/KEVO/") != std::string::npos || req.body.find("\"t\":") != std::string::npos;
            if (req.method != "GET" &&
                (req.body.size() < 2 || req.body.front() != '{' || req.body.back() != '}' || !bNamed))
                Fail("sent a broken body: " + req.method + " " + req.target + " " + req.body);
        }
    }
    CheckEmptyDump(strWork);
    return g_failures == 0 ? 0 : 3;
}
