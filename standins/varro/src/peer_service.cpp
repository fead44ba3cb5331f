// The peer service: a real tunnel library learns from its service where a device is and how
// to reach it. Here that service is an HTTP endpoint (the simulated cloud's
// "/_sim/tunnel/peers"): the one VarroSim_UseService or the VARRO_SIM_SERVICE variable names,
// else the cloud address the client was created with, when that is a loopback address (the
// simulator's own; a real cloud is never asked).

#include "varro_sim.h"

#include "sim_state.h"

#include "platform_socket.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ns_Zantor {
namespace varro_core {
namespace {

constexpr int kTimeoutMs = 3000;
constexpr size_t kMaxReply = 1 << 20;

struct Url {
    std::string host;
    std::string port;
};

// "http://host:port" (a trailing "/" allowed); false for anything else. Without `needScheme`
// also "host:port", as the cloud names its service address in a login reply.
bool parseUrl(const std::string& text, Url& url, bool needScheme = true) {
    const std::string scheme = "http://";
    const bool schemed = text.compare(0, scheme.size(), scheme) == 0;
    if ((needScheme && !schemed) || (!schemed && text.find("://") != std::string::npos)) return false;
    std::string rest = text.substr(schemed ? scheme.size() : 0);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return false;
    if (rest.find('/') != std::string::npos) return false;
    url.host = rest.substr(0, colon);
    url.port = rest.substr(colon + 1);
    return url.port.find_first_not_of("0123456789") == std::string::npos;
}

std::string escapeQuery(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

using netsock::SocketHandle;

bool waitFor(SocketHandle fd, short events, int timeoutMs) {
    netsock::PollEntry p{fd, events, 0};
    return netsock::Poll(&p, 1, timeoutMs) == 1;
}

// One GET; the body of a 200 answer, or false.
bool httpGet(const Url& url, const std::string& target, std::string& body) {
    if (!netsock::Startup()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    const netsock::AddressList found(url.host.c_str(), url.port.c_str(), hints);
    const addrinfo* ai = found.first();
    if (ai == nullptr) return false;
    const SocketHandle fd = netsock::Open(ai->ai_family, ai->ai_socktype, 0, true);
    bool ok = fd != netsock::kInvalidSocket;
    if (ok && !netsock::Connect(fd, ai->ai_addr, ai->ai_addrlen)) {
        const netsock::SockErr e = netsock::LastError();
        ok = (e == netsock::SockErr::InProgress || e == netsock::SockErr::WouldBlock) && waitFor(fd, POLLOUT, kTimeoutMs);
        ok = ok && netsock::Connected(fd);
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + url.host + ":" + url.port +
                                "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
    for (size_t off = 0; ok && off < request.size();) {
        if (!waitFor(fd, POLLOUT, kTimeoutMs)) {
            ok = false;
            break;
        }
        const long n = netsock::Send(fd, request.data() + off, request.size() - off);
        ok = n > 0;
        if (ok) off += static_cast<size_t>(n);
    }
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (ok && reply.size() <= kMaxReply) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitFor(fd, POLLIN, static_cast<int>(left.count()))) {
            ok = false;
            break;
        }
        char buf[8192];
        const long n = netsock::Recv(fd, buf, sizeof(buf));
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        reply.append(buf, static_cast<size_t>(n));
    }
    netsock::Close(fd);
    const size_t headEnd = reply.find("\r\n\r\n");
    if (!ok || headEnd == std::string::npos || reply.compare(0, 9, "HTTP/1.1 ") != 0 || reply.compare(9, 3, "200") != 0)
        return false;
    body = reply.substr(headEnd + 4);
    return true;
}

int outcomeOf(const cJSON* item) {
    const char* text = cJSON_IsString(item) ? item->valuestring : "";
    if (std::strcmp(text, "failed") == 0) return VARRO_SIM_FAILED;
    if (std::strcmp(text, "no-answer") == 0) return VARRO_SIM_NO_ANSWER;
    if (std::strcmp(text, "answer-before") == 0) return VARRO_SIM_ANSWER_BEFORE;
    return VARRO_SIM_CONNECTED;
}

bool readService(const cJSON* peer, const char* key, ServiceAddr& addr) {
    const cJSON* svc = cJSON_GetObjectItemCaseSensitive(peer, key);
    const cJSON* host = cJSON_GetObjectItemCaseSensitive(svc, "host");
    const cJSON* port = cJSON_GetObjectItemCaseSensitive(svc, "port");
    if (!cJSON_IsString(host) || !cJSON_IsNumber(port) || port->valuedouble < 0 || port->valuedouble > 65535)
        return false;
    addr.host = host->valuestring;
    addr.port = static_cast<uint16_t>(port->valuedouble);
    return true;
}

// A literal loopback address (127.0.0.0/8) or "localhost": where a simulator listens.
bool isLoopback(const std::string& host) {
    if (host == "localhost") return true;
    return host.compare(0, 4, "127.") == 0 && host.find_first_not_of("0123456789.") == std::string::npos &&
           std::count(host.begin(), host.end(), '.') == 3;
}

// The device entry the answer gives for deviceSN; false when it names none. `listing` tells
// whether the answer is a peer list at all.
bool parsePeer(const std::string& body, const std::string& deviceSN, Device& device, bool& listing) {
    cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
    listing = cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(root, "peers"));
    bool found = false;
    const cJSON* peer = nullptr;
    cJSON_ArrayForEach(peer, cJSON_GetObjectItemCaseSensitive(root, "peers")) {
        const cJSON* sn = cJSON_GetObjectItemCaseSensitive(peer, "sn");
        const cJSON* id = cJSON_GetObjectItemCaseSensitive(peer, "peer");
        if (!cJSON_IsString(sn) || deviceSN != sn->valuestring || !cJSON_IsString(id) || *id->valuestring == '\0' ||
            std::strlen(id->valuestring) > 63)
            continue;
        if (!readService(peer, "http", device.http) || !readService(peer, "rtsp", device.rtsp)) continue;
        device.peerID = id->valuestring;
        const cJSON* delay = cJSON_GetObjectItemCaseSensitive(peer, "delayMs");
        const unsigned int delayMs =
            cJSON_IsNumber(delay) && delay->valuedouble > 0 ? static_cast<unsigned int>(delay->valuedouble) : 0;
        device.ownOutcomes = true;
        const char* const variants[2] = {"v5", "v6"};
        for (int v = 0; v < 2; ++v) {
            const cJSON* modes = cJSON_GetObjectItemCaseSensitive(peer, variants[v]);
            for (int mode = 0; mode < kNetModes; ++mode)
                device.outcomes[v][mode] = Outcome{outcomeOf(cJSON_GetArrayItem(modes, mode)), delayMs};
        }
        found = true;
        break;
    }
    cJSON_Delete(root);
    return found;
}

std::string serviceUrl() {
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    return s.serviceUrl;
}

}  // namespace

void learnPeer(const std::string& deviceSN, const std::string& cloudAddress) {
    if (deviceSN.empty()) return;
    std::string service = serviceUrl();
    Url url;
    bool named = !service.empty();
    if (named) {
        if (!parseUrl(service, url)) url = Url();
    } else if (parseUrl(cloudAddress, url, false) && isLoopback(url.host)) {
        service = cloudAddress;
    } else {
        return;  // no service: the scripted world decides
    }
    std::string body;
    Device device;
    bool listing = false;
    const bool known = !url.host.empty() &&
                       httpGet(url, "/_sim/tunnel/peers?sn=" + escapeQuery(deviceSN), body) &&
                       parsePeer(body, deviceSN, device, listing);
    // A cloud address that serves no peer list is no simulator: it leaves the scripts alone.
    if (!named && !listing) return;
    if (!known) {
        log(2, "peer service %s does not know %s", service.c_str(), deviceSN.c_str());
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        // With a service, it alone says which devices can be reached.
        s.devices.erase(deviceSN);
        return;
    }
    SimState& s = sim();
    std::lock_guard<std::mutex> lock(s.mtx);
    s.devices[deviceSN] = device;
}

// The variable's value when the process first asks, kept by VarroSim_Reset.
std::string serviceFromEnvironment() {
    const char* env = std::getenv("VARRO_SIM_SERVICE");
    return env != nullptr ? std::string(env) : std::string();
}

}  // namespace varro_core
}  // namespace ns_Zantor

using namespace ns_Zantor::varro_core;

extern "C" VARRO_API int VarroSim_UseService(const char* pszUrl) {
    try {
        const std::string url = pszUrl != nullptr ? pszUrl : "";
        Url parsed;
        if (!url.empty() && !parseUrl(url, parsed)) return -1;
        SimState& s = sim();
        std::lock_guard<std::mutex> lock(s.mtx);
        s.serviceUrl = url;
        return 0;
    } catch (...) {
        return -1;
    }
}
