// Walks the road of a typical host: init, login, device list, NAT information, a tunnel
// connection to the device's web page, and back out. Everything runs on this machine: a
// stand-in cloud and device (HTTP on loopback), a minimal STUN responder, and the tunnel
// stand-in's simulation controls to register the device.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "QuorvaSDK.h"
#include "varro_sim.h"

namespace {

// Answers STUN Binding Requests on 127.0.0.1:port with the sender's address.
class StunResponder {
public:
    // The port is bound here, before any thread exists, so ok() is settled when the constructor
    // returns. If the socket or the bind fails, for instance because the port is taken, no thread
    // starts and the object only holds its descriptor until destruction.
    explicit StunResponder(uint16_t port) {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        // The 200 ms receive timeout lets run() wake without traffic and read m_stop again;
        // without it the join in the destructor could wait forever for a datagram.
        timeval tv{0, 200 * 1000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        if (m_ok) m_thread = std::thread([this] { run(); });
    }
    // The order matters: raise the flag, wait for the thread (up to about one timeout when idle),
    // and only then close the descriptor, so that run() never uses a closed or reused one.
    ~StunResponder() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) close(m_fd);
    }
    bool ok() const { return m_ok; }

private:
    void run() {
        unsigned char in[548];
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            ssize_t n = recvfrom(m_fd, in, sizeof(in), 0, reinterpret_cast<sockaddr*>(&from), &len);
            // A timeout returns -1 and is dropped here too, which leads back to the m_stop test.
            // 20 bytes is the STUN header, so the copy of bytes 4 to 19 below reads only received
            // data.
            if (n < 20 || in[0] != 0x00 || in[1] != 0x01) continue;
            // A success response: the 20-byte header plus one 12-byte attribute. The length field,
            // 0x000c, counts the attribute alone. Bytes not set later stay zero.
            unsigned char out[32] = {0x01, 0x01, 0x00, 0x0c};
            std::memcpy(out + 4, in + 4, 16);  // magic cookie and transaction ID
            out[20] = 0x00, out[21] = 0x20, out[22] = 0x00, out[23] = 0x08;  // XOR-MAPPED-ADDRESS
            // Address family 1 is IPv4, which fits the AF_INET socket.
            out[25] = 0x01;
            // The port is XORed with the upper half of the magic cookie: sender port 50000 is
            // 0xC350, which gives 0xE242, sent as E2 then 42.
            uint16_t xport = ntohs(from.sin_port) ^ 0x2112;
            out[26] = static_cast<unsigned char>(xport >> 8), out[27] = static_cast<unsigned char>(xport);
            uint32_t xaddr = ntohl(from.sin_addr.s_addr) ^ 0x2112A442u;
            for (int i = 0; i < 4; ++i) out[28 + i] = static_cast<unsigned char>(xaddr >> (24 - 8 * i));
            sendto(m_fd, out, sizeof(out), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Serves one HTTP server on loopback from a background thread.
struct LocalServer {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    // Binding comes first so that `port` is known to the caller, while the blocking listen runs in
    // the thread. The wait below holds the caller until the server is running.
    void start() {
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop() makes the blocking listen return; without it the join would not end. The thread uses
    // `server`, so it has to finish before the members are destroyed.
    ~LocalServer() {
        server.stop();
        if (thread.joinable()) thread.join();
    }
};

// Returns 1 so that main can report a failure and leave with that exit status in one statement.
int fail(const char* what) {
    std::printf("%s failed, last error %u\n", what, QUORVA_GetLastError());
    return 1;
}

}  // namespace

int main() {
    StunResponder stun4000(4000), stun3478(3478);
    // One bound responder is enough to suppress the note, and even with none the demo goes on.
    if (!stun4000.ok() && !stun3478.ok()) std::printf("note: no local STUN responder could bind\n");

    LocalServer device;
    device.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<h1>camera-01 live view</h1>", "text/html");
    });
    device.start();

    LocalServer cloud;
    // Started before its routes are added because the login reply carries the server's own URL,
    // whose port is known only now. The routes are all in place before QUORVA_Init.
    cloud.start();
    const std::string cloudUrl = "http://127.0.0.1:" + std::to_string(cloud.port);
    cloud.server.Post("/v2/s", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"result":0,"data":{"u":"demo","sa":")" + cloudUrl + R"("}})", "application/json");
    });
    cloud.server.Get("/v2/m", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"result":0,"data":[)"
                        R"({"ip":"192.0.2.10","n":"camera-01","n2":"Front door","sn":"SN0001","os":"true","np":"8000;554","dvt":1},)"
                        R"({"ip":"192.0.2.11","n":"nvr-02","n2":"Back office","sn":"SN0002","os":"false","np":"8000","dvt":2}]})",
                        "application/json");
    });
    // The semicolon lists run in parallel: http pairs 80 with 8080, rtsp pairs 554 with 8554.
    cloud.server.Get("/v2/m/camera-01", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"result":0,"data":[{"pl":"http;rtsp","lp":"80;554","np":"8080;8554",)"
                        R"("ip":"198.51.100.7","li":"192.0.2.10","sn":"SN0001","sip":"127.0.0.1","os":"true"}]})",
                        "application/json");
    });

    // The tunnel stand-in resolves the device's serial number to its services.
    VarroSim_AddDevice("SN0001", "peer-camera-01", "127.0.0.1", static_cast<unsigned short>(device.port), "127.0.0.1",
                       static_cast<unsigned short>(device.port));

    if (!QUORVA_Init()) return fail("QUORVA_Init");
    QUORVA_SetLogToFile(QUORVA_LOG_LEVEL_INF, "demo-log", 1 << 20, 3);
    QUORVA_SetClientID("demo-client");

    QUORVA_ACCOUNT_INFO_S account{};
    std::snprintf(account.szUrl, sizeof(account.szUrl), "%s", cloudUrl.c_str());
    std::snprintf(account.szUserName, sizeof(account.szUserName), "demo");
    std::snprintf(account.szPassword, sizeof(account.szPassword), "demo-password");
    void* login = QUORVA_Login(&account);
    if (login == nullptr) return fail("QUORVA_Login");
    std::printf("logged in to %s\n", cloudUrl.c_str());

    void* find = QUORVA_FindCloudDevList(login);
    if (find == nullptr) return fail("QUORVA_FindCloudDevList");
    QUORVA_CLOUD_DEV_INFO_S dev{};
    while (QUORVA_FindNextDevInfo(find, &dev)) {
        std::printf("device %-10s \"%s\" sn %s %s port %u\n", dev.szDevUserName, dev.szDevName, dev.szDevSN,
                    dev.dwOnline ? "online " : "offline", dev.dwDevPort);
    }
    QUORVA_FindCloseDevList(find);

    QUORVA_DEV_NAT_INFO_S nat{};
    // `nat` is filled here and handed to QUORVA_Connect below, so this call has to come first.
    if (!QUORVA_GetDeviceNatInfo(login, "camera-01", 0, 0, &nat)) return fail("QUORVA_GetDeviceNatInfo");
    std::printf("camera-01: public %s local %s, http %u->%u, rtsp %u->%u, STUN %s\n", nat.szIP, nat.szLocalIP,
                nat.adwLocalPort[0], nat.adwNatPort[0], nat.adwLocalPort[3], nat.adwNatPort[3], nat.szStunIP);

    QUORVA_CONNECT_INFO_S conn{};
    void* deviceId = QUORVA_Connect(login, "camera-01", QUORVA_CONNECT_MODE_RELAY, 0, 0, &nat, &conn);
    if (deviceId == nullptr) return fail("QUORVA_Connect");
    std::printf("connected (mode %u): http://%s:%u  rtsp://%s:%u  (our public address %s)\n", conn.dwActualConnectMode,
                conn.szIP, conn.dwHttpPort, conn.szIP, conn.dwRtspPort, conn.szClientPublicIP);

    // The client uses the address and port that QUORVA_Connect returned, not device.port, so the
    // page has to arrive through the connection.
    httplib::Client web(conn.szIP, static_cast<int>(conn.dwHttpPort));
    // The result is false only when no response came; any HTTP status takes this branch. A failure
    // is printed and the teardown still runs.
    if (auto res = web.Get("/")) {
        std::printf("GET / through the tunnel: %d %s\n", res->status, res->body.c_str());
    } else {
        std::printf("GET / through the tunnel failed\n");
    }

    // Released in reverse order of creation: the connection, the login it was made with, then the
    // library. The local servers outlive all three, as their destructors run when main returns.
    QUORVA_Disconnect(deviceId);
    QUORVA_Logout(login);
    QUORVA_Cleanup();
    std::printf("done; the SDK's log is in demo-log/quorvasdk.log\n");
    return 0;
}
