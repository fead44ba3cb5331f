#include "DeviceServices.h"

#include <cstdio>
#include <stdexcept>

#include "Address.h"
#include "Http.h"
#include "Json.h"

namespace cloudsim {

namespace {

// The path is not looked at: a readable request for any path gets the same page. An unreadable one
// gets no reply at all.
void ServePage(Connection& conn, const std::string& page) {
    HttpRequest req;
    std::string why;
    if (ReadRequest(conn, req, why) != ReadResult::Ok) return;
    HttpResponse r = HttpResponse::text(200, page);
    // text() has set text/plain, so the type has to be replaced before head() or wire() builds the
    // header block.
    r.contentType = "text/html; charset=utf-8";
    if (req.method == "HEAD") {
        // The body stays in the response though it is not sent, so Content-Length still gives the
        // page's size, as a HEAD reply should.
        conn.writeAll(r.head());
    } else {
        conn.writeAll(r.wire());
    }
}

// Returns the first matching line's value with leading spaces removed, or "" if there is none. The
// name is compared case-sensitively and the colon must follow it directly: "CSeq: 3" gives "3".
std::string HeaderValue(const std::string& head, const std::string& name) {
    size_t pos = 0;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(pos, end - pos);
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':') {
            const size_t b = line.find_first_not_of(' ', name.size() + 1);
            return b == std::string::npos ? "" : line.substr(b);
        }
        pos = end + 2;
    }
    return "";
}

// Answers RTSP requests on one connection until the peer leaves: OPTIONS, DESCRIBE with a
// one-track SDP, SETUP, PLAY and TEARDOWN all succeed; no media is sent.
void ServeRtsp(Connection& conn, const std::string& sn) {
    std::string buffer;
    for (;;) {
        size_t end;
        // Searches what is already buffered before reading, so requests that arrived together are
        // answered one after another. A head still unfinished past 16384 bytes ends the
        // connection.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > 16384 || !conn.readSome(buffer, 16384, 30000)) return;
        }
        const std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        const std::string method = head.substr(0, head.find(' '));
        // Clients pair replies with requests by CSeq, so it is echoed. The head is left open here;
        // each branch adds its own lines and the closing blank line.
        std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + HeaderValue(head, "CSeq") + "\r\nServer: quorva-cloudsim\r\n";
        if (method == "OPTIONS") {
            reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n";
        } else if (method == "DESCRIBE") {
            const std::string sdp =
                "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=" + sn +
                "\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
            // The connection stays open after the reply, so the length is the client's only way to
            // tell where the SDP ends.
            reply +=
                "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        } else if (method == "SETUP" || method == "PLAY" || method == "TEARDOWN") {
            reply += "Session: 1\r\n\r\n";
        } else {
            // Assigns instead of appending, since the 200 status line already in the reply has to
            // go.
            reply = "RTSP/1.0 501 Not Implemented\r\nCSeq: " + HeaderValue(head, "CSeq") + "\r\n\r\n";
        }
        if (!conn.writeAll(reply)) return;
    }
}

// Accepts 1 to 65535. Anything else, such as 70000 or a missing port, becomes 0, the value with
// which a socket bind asks for any free port.
uint16_t PortOf(const cJSON* service) {
    const long long port = Int(service, "port", 0);
    return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

DeviceServices::DeviceServices(const std::string& listenHost) : m_host("127.0.0.1") {
    in_addr addr{};
    if (!netserve::IsLoopbackAddress(listenHost) && inet_pton(AF_INET, listenHost.c_str(), &addr) == 1 &&
        addr.s_addr != htonl(INADDR_ANY))
        m_host = listenHost;
}

void DeviceServices::restart(const cJSON* state) {
    std::map<std::string, Running> previous;
    previous.swap(m_running);
    const cJSON* device = nullptr;
    cJSON_ArrayForEach(device, cJSON_GetObjectItemCaseSensitive(state, "devices")) {
        const cJSON* services = cJSON_GetObjectItemCaseSensitive(device, "services");
        if (!cJSON_IsObject(services)) continue;
        const std::string sn = Text(device, "sn");
        const std::string config = PrintJson(services);
        auto kept = previous.find(sn);
        if (kept != previous.end() && kept->second.config == config) {
            m_running[sn] = std::move(kept->second);
            continue;
        }
        if (kept != previous.end()) previous.erase(kept);  // its ports are free again
        Running& running = m_running[sn];
        running.config = config;
        const cJSON* http = cJSON_GetObjectItemCaseSensitive(services, "http");
        const cJSON* rtsp = cJSON_GetObjectItemCaseSensitive(services, "rtsp");
        try {
            if (cJSON_IsObject(http)) {
                const std::string page =
                    Text(http, "page", "<html><head><title>" + sn + "</title></head><body>" + sn + "</body></html>");
                running.http.reset(
                    new netserve::TcpServer(m_host, PortOf(http), [page](Connection& c) { ServePage(c, page); }));
            }
            if (cJSON_IsObject(rtsp)) {
                running.rtsp.reset(
                    new netserve::TcpServer(m_host, PortOf(rtsp), [sn](Connection& c) { ServeRtsp(c, sn); }));
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorva-cloudsim: device %s: %s\n", sn.c_str(), e.what());
        }
    }
}

// Gives zeros for an unknown serial number, and a zero for a service that was not requested or did
// not start.
ServicePorts DeviceServices::ports(const std::string& sn) const {
    ServicePorts p;
    auto it = m_running.find(sn);
    if (it == m_running.end()) return p;
    if (it->second.http) p.http = it->second.http->port();
    if (it->second.rtsp) p.rtsp = it->second.rtsp->port();
    return p;
}

}  // namespace cloudsim
