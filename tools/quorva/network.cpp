// Reaching devices: NAT information, connections (with a fetch through them), the client's
// public address and NAT type, DDNS lookups, the tunnel payload.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cli.h"
#include "system.h"

namespace quorva {
namespace {

// Implements the commands that look up a device's NAT record, connect to it, and report this
// client's own address, NAT type and DDNS answers. NetworkCommands returns the table that ties
// each command's name, help and options to a Run function, which takes its arguments from the
// Session, calls the SDK and reports through s.out or s.fail. The connect command builds on the
// same lookup as nat-info, because the NAT record is an input to QUORVA_Connect. Its order is
// payload, NAT record, connection, optional fetch, output, optional hold, then disconnect.
const char* const kServices[] = {"http",   "https", "sdk",  "rtsp",        "service",
                                 "replay", "live",  "stun", "stun_tunnel", "onvif"};

struct Mode {
    const char* name;
    unsigned value;
};
// ModeName and ParseMode both search this table, so a new entry works in both directions. The mode
// lists in ParseMode's error text and in the connect help are written by hand and have to be
// extended with it.
const Mode kModes[] = {{"local", QUORVA_CONNECT_MODE_LOCAL},
                       {"nat", QUORVA_CONNECT_MODE_NAT},
                       {"auto", QUORVA_CONNECT_MODE_AUTO},
                       {"relay", QUORVA_CONNECT_MODE_RELAY},
                       {"burrow", QUORVA_CONNECT_MODE_BURROW}};

// Falls back to "unknown" instead of failing, since the value comes from the SDK after a
// connection is already open.
const char* ModeName(unsigned mode) {
    for (const Mode& m : kModes) {
        if (m.value == mode) return m.name;
    }
    return "unknown";
}

// The table's --mode choices are these names, so any value given is one of them.
unsigned ParseMode(const std::string& text) {
    for (const Mode& m : kModes) {
        if (text == m.name) return m.value;
    }
    return QUORVA_CONNECT_MODE_AUTO;
}

int FetchNat(Session& s, const std::string& device, QUORVA_DEV_NAT_INFO_S& nat) {
    if (!QUORVA_GetDeviceNatInfo(s.login, device.c_str(), static_cast<unsigned>(s.number("--query-type", 0)),
                                 static_cast<unsigned>(s.number("--entry", 0)), &nat)) {
        return s.fail("QUORVA_GetDeviceNatInfo", "device \"" + device + "\"",
                      {{QUORVA_ERR_NO_DATA, "device \"" + device + "\" not found"}});
    }
    return 0;
}

int RunNatInfo(Session& s) {
    const std::string& device = s.arg(0, "DEVICE");
    QUORVA_DEV_NAT_INFO_S nat{};
    if (int rc = FetchNat(s, device, nat)) return rc;
    std::vector<Record> ports;
    for (size_t i = 0; i < std::size(kServices); ++i) {
        // kServices runs parallel to both port arrays, so its order must follow theirs. A service
        // is dropped only when both ports are 0; local 80 with mapped 0 is still listed.
        if (nat.adwLocalPort[i] == 0 && nat.adwNatPort[i] == 0) continue;
        ports.push_back(Record()
                            .text("service", kServices[i])
                            .number("local", nat.adwLocalPort[i])
                            .number("mapped", nat.adwNatPort[i]));
    }
    s.out.record(s.cmd->name, Record()
                                  .text("user_name", device)
                                  .text("serial", nat.szDeviceSN)
                                  .flag("online", std::strcmp(nat.szOnlineStatus, "false") != 0)
                                  .text("public_ip", nat.szIP)
                                  .text("local_ip", nat.szLocalIP)
                                  .text("stun_ip", nat.szStunIP)
                                  .text("cloud", nat.szCloudSrvUrl)
                                  .text("du", nat.szDu)
                                  .text("dp", nat.szDp)
                                  .text("ek", nat.szEk)
                                  .text("et", nat.szEt)
                                  .text("sm", nat.szSm)
                                  .list("ports", ports));
    return 0;
}

// A fetched page as it streams in: its size, and only its first bytes kept to show.
struct Page {
    static constexpr size_t kShown = 200;
    unsigned long long limit = 0;
    unsigned long long bytes = 0;
    std::string head;
};

size_t Collect(char* data, size_t size, size_t n, void* to) {
    Page* page = static_cast<Page*>(to);
    size_t len = size * n;
    if (page->head.size() < Page::kShown) page->head.append(data, std::min(len, Page::kShown - page->head.size()));
    page->bytes += len;
    return page->bytes > page->limit ? 0 : len;  // 0 ends the transfer
}

// One GET of path at ip:port; the HTTP status, or 0 with the transfer's error in why.
long Fetch(const std::string& ip, unsigned port, std::string path, Page& page, std::string& why) {
    if (path.empty() || path[0] != '/') path = "/" + path;
    std::string url = "http://" + ip + ":" + std::to_string(port) + path;
    CURL* curl = curl_easy_init();
    if (!curl) return 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    long status = 0;
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    } else if (page.bytes > page.limit) {
        why = "the page is larger than --max-bytes " + std::to_string(page.limit);
    } else {
        why = curl_easy_strerror(rc);
    }
    curl_easy_cleanup(curl);
    return status;
}

// Written by OnSignal and polled by the hold loop in RunConnect. This is the type the language
// allows a signal handler to write.
volatile std::sig_atomic_t g_interrupted = 0;
// Does nothing but raise the flag, because printing and disconnecting are not work for a signal
// handler; RunConnect does both in normal flow.
void OnSignal(int) { g_interrupted = 1; }

int RunConnect(Session& s) {
    const std::string& device = s.arg(0, "DEVICE");
    unsigned mode = ParseMode(s.get("--mode", "auto"));
    if (s.get("--payload")) {
        if (!QUORVA_SetT2UPayLoad(static_cast<unsigned>(s.needNumber("--payload"))))
            return s.fail("QUORVA_SetT2UPayLoad");
    }
    QUORVA_DEV_NAT_INFO_S nat{};
    if (int rc = FetchNat(s, device, nat)) return rc;
    QUORVA_CONNECT_INFO_S info{};
    void* conn = QUORVA_Connect(s.login, device.c_str(), mode, 0, s.has("--no-nat-probe") ? 1 : 0, &nat, &info);
    if (!conn) {
        // The tunnel stand-in learns its peers from VARRO_SIM_SERVICE when set, else from the
        // simulated cloud at the (loopback) cloud address.
        std::string why;
        if (s.logSays("failed: device unknown")) {
            const char* service = std::getenv("VARRO_SIM_SERVICE");
            why = service && *service
                      ? std::string("the tunnel's peer service ") + service +
                            " (VARRO_SIM_SERVICE) does not list the device"
                      : "the tunnel stand-in does not know the device: the cloud lists no tunnel peer for it (a "
                        "simulator lists those with \"services\"; VARRO_SIM_SERVICE names another peer service)";
        }
        std::string what = std::string("connecting to \"") + device + "\" (" + ModeName(mode) + ")";
        return s.fail("QUORVA_Connect", what, {{QUORVA_ERR_CONNECT_FAIL, why.empty() ? why : what + ": " + why}});
    }
    Record r;
    r.text("user_name", device)
        .text("mode", ModeName(info.dwActualConnectMode))
        .text("ip", info.szIP)
        .number("http_port", info.dwHttpPort)
        .number("rtsp_port", info.dwRtspPort)
        .text("client_public_ip", info.szClientPublicIP);
    int status = 0;
    if (auto path = s.get("--fetch")) {
        Page page;
        page.limit = s.number("--max-bytes", 16u << 20, ~0ull);
        std::string why;
        long code = Fetch(info.szIP, info.dwHttpPort, *path, page, why);
        r.text("fetch", *path)
            .number("fetch_status", code)
            .number("fetch_bytes", code ? static_cast<long long>(page.bytes) : 0);
        std::string shown = page.head;
        for (char& c : shown) c = (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
        r.text("fetch_body", shown);
        if (code == 0) status = s.failText("GET " + *path + " through the connection failed: " + why);
    }
    s.out.record(s.cmd->name, r);
    std::fflush(stdout);
    if (s.has("--hold") && status == 0) {
        sys::OnInterrupt(OnSignal);
        if (!s.out.json()) std::printf("holding the connection; interrupt (Ctrl-C) to close it\n");
        std::fflush(stdout);
        while (!g_interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    QUORVA_Disconnect(conn);
    return status;
}

int RunNatIp(Session& s) {
    const std::string& stun = s.arg(0, "STUN_IP");
    char ip[QUORVA_IP_ADDR_LEN] = {};
    unsigned port = 0;
    if (!QUORVA_GetNatIP(s.login, stun.c_str(), ip, &port)) {
        return s.fail("QUORVA_GetNatIP", "asking the STUN server " + stun + " (UDP port 4000)");
    }
    s.out.record(s.cmd->name, Record().text("stun_ip", stun).text("public_ip", ip).number("public_port", port));
    return 0;
}

int RunNatType(Session& s) {
    // This command is registered with Needs::Nothing and uses no login handle, so it checks for
    // the cloud address itself.
    if (s.opts.cloud.empty()) throw UsageError("missing option --cloud");
    unsigned type = 0;
    if (!QUORVA_GetNATType(s.opts.cloud.c_str(), &type)) return s.fail("QUORVA_GetNATType");
    s.out.record(s.cmd->name, Record().text("cloud", s.opts.cloud).number("nat_type", type));
    return 0;
}

int RunDdns(Session& s) {
    const std::string& url = s.arg(0, "URL");
    const std::string& domain = s.arg(1, "DOMAIN");
    char ip[QUORVA_TEXT_LEN] = {};
    unsigned port = 0;
    s.server = url;
    if (!QUORVA_GetDDNSInfo(url.c_str(), domain.c_str(), "", ip, &port)) {
        return s.fail("QUORVA_GetDDNSInfo", "domain \"" + domain + "\"",
                      {{QUORVA_ERR_NO_DATA, "the DDNS server does not know \"" + domain + "\""}});
    }
    s.out.record(s.cmd->name, Record().text("domain", domain).text("ip", ip).number("port", port));
    return 0;
}

int RunPayload(Session& s) {
    // The setting lasts only for this run, so it does not carry over to a later connect; that
    // command has its own --payload for this reason.
    unsigned payload = static_cast<unsigned>(s.argNumber(0, "PAYLOAD"));
    if (!QUORVA_SetT2UPayLoad(payload)) return s.fail("QUORVA_SetT2UPayLoad");
    s.out.done(s.cmd->name, "tunnel payload set to " + std::to_string(payload) + " for this run",
               Record().number("payload", payload));
    return 0;
}

}  // namespace

std::vector<Command> NetworkCommands() {
    return {
        {"nat-info",
         "DEVICE",
         "show how a device is reachable: addresses, STUN server, ports",
         {{"--query-type", "N", "1 asks the v4 interface (default 0)"},
          {"--entry", "N", "which reply entry to take (default 0)"}},
         "quorva --cloud URL --user demo nat-info camera-01",
         Needs::Login,
         RunNatInfo},
        {"connect",
         "DEVICE",
         "open a connection to a device and print its address and ports",
         {{"--mode", "MODE", "local, nat, auto (default), relay or burrow", "local nat auto relay burrow"},
          {"--fetch", "PATH", "GET PATH through the connection and print the status"},
          {"--max-bytes", "BYTES", "largest page --fetch takes (default 16 MiB)", nullptr, "--fetch", ~0ull},
          {"--hold", nullptr, "keep the connection open until interrupted"},
          {"--no-nat-probe", nullptr, "skip the NAT-type probe"},
          {"--payload", "N", "tunnel payload for this connection"},
          {"--query-type", "N", "as nat-info"},
          {"--entry", "N", "as nat-info"}},
         "quorva --cloud URL --user demo connect camera-01 --mode relay --fetch /",
         Needs::Login,
         RunConnect},
        {"natip",
         "STUN_IP",
         "show this client's public address as a STUN server sees it",
         {},
         "quorva --cloud URL --user demo natip 127.0.0.1",
         Needs::Login,
         RunNatIp},
        {"nattype",
         "",
         "probe this client's NAT type against the cloud's NAT service",
         {},
         "quorva --cloud http://cloud.quorva.example nattype",
         Needs::Nothing,
         RunNatType},
        {"ddns",
         "URL DOMAIN",
         "look a device's domain name up at a DDNS server",
         {},
         "quorva ddns http://127.0.0.1:8080/ddns camera-01.example",
         Needs::Nothing,
         RunDdns},
        {"payload",
         "PAYLOAD",
         "set the tunnel payload (lasts the run; see connect --payload)",
         {},
         "quorva payload 1",
         Needs::Nothing,
         RunPayload},
    };
}

}  // namespace quorva
