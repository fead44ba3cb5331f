#include "RawServers.h"

#include <chrono>
#include <cstdlib>

#include "Address.h"
#include "HttpText.h"

namespace qtest {
namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 256u * 1024 * 1024;

namespace netsock = ns_Zantor::netsock;
using netserve::EqualsNoCase;
using netserve::Trim;

}  // namespace

// ---- LoopbackServer ----

LoopbackServer::LoopbackServer(Handler handler, const std::string& host)
    : m_server(host, 0, [handler = std::move(handler)](netserve::Connection& base) {
          Connection conn(base.fd(), base.stopFd());
          try {
              handler(conn);
          } catch (...) {
          }
          // Half-close and drain briefly, so the peer reads the whole answer instead of a reset.
          netsock::ShutdownSend(conn.fd());
          std::string sink;
          auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
          while (std::chrono::steady_clock::now() < until && conn.readSome(sink)) sink.clear();
      }) {}

std::string LoopbackServer::hostPort() const { return netserve::HostPort(m_server.host(), port()); }
std::string LoopbackServer::url() const { return "http://" + hostPort(); }

// ---- Connection ----

bool LoopbackServer::Connection::readUntilSize(std::string& out, size_t n) {
    // Bytes already in out count towards n: with 30 of 100 in hand, the next read asks for at most
    // 70, so nothing past n is taken.
    while (out.size() < n) {
        if (!readSome(out, n - out.size())) return false;
    }
    return true;
}

bool LoopbackServer::Connection::readUntil(std::string& out, const std::string& marker, size_t limit) {
    // The whole of out is searched after each read, so a marker split across two reads is found.
    // Bytes behind the marker stay in out for the caller.
    while (out.find(marker) == std::string::npos) {
        if (out.size() > limit || !readSome(out)) return false;
    }
    return true;
}

bool LoopbackServer::Connection::sleepMs(int ms) {
    netsock::PollEntry fd = {stopFd(), POLLIN, 0};
    return netsock::Poll(&fd, 1, ms) == 0;
}

void LoopbackServer::Connection::waitForStop(bool untilPeerCloses) {
    char buf[4096];
    for (;;) {
        netsock::PollEntry fds[2] = {{fd(), POLLIN, 0}, {stopFd(), POLLIN, 0}};
        int n = netsock::Poll(fds, 2, -1);
        if (n < 0 && netsock::LastError() == netsock::SockErr::Interrupted) continue;
        if (n < 0 || fds[1].revents != 0) return;
        if (fds[0].revents != 0) {
            const long r = netsock::Recv(fd(), buf, sizeof(buf));
            if (r <= 0) {
                if (untilPeerCloses) return;
                // Peer gone: nothing more to read, just wait for the stop.
                netsock::PollEntry stop = {stopFd(), POLLIN, 0};
                while (netsock::Poll(&stop, 1, -1) < 0 && netsock::LastError() == netsock::SockErr::Interrupted) {
                }
                return;
            }
        }
    }
}

// ---- request parsing ----

const std::string* findHeader(const HeaderList& headers, const std::string& name) {
    for (const auto& h : headers) {
        if (EqualsNoCase(h.first, name)) return &h.second;
    }
    return nullptr;
}

std::string RawRequest::header(const std::string& name) const {
    // An absent header and an empty one both give ""; hasHeader tells them apart.
    const std::string* value = findHeader(headers, name);
    return value ? *value : "";
}

bool RawRequest::hasHeader(const std::string& name) const { return findHeader(headers, name) != nullptr; }

bool readHttpRequest(LoopbackServer::Connection& conn, RawRequest& out) {
    std::string data;
    if (!conn.readUntil(data, "\r\n\r\n", kMaxHead)) return false;
    const size_t headEnd = data.find("\r\n\r\n");
    const std::string head = data.substr(0, headEnd);
    // The read that found the blank line may have brought the start of the body along.
    std::string rest = data.substr(headEnd + 4);

    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // Splitting at the first and last space keeps spaces inside the target: "GET /a b HTTP/1.1"
    // gives "/a b". A line with a single space has sp1 == sp2 and is rejected.
    size_t sp1 = requestLine.find(' ');
    size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return false;
    out = RawRequest{};
    out.method = requestLine.substr(0, sp1);
    out.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    out.version = requestLine.substr(sp2 + 1);

    // Without header lines the head holds no line break, and starting at its end skips the loop.
    size_t pos = (lineEnd == std::string::npos) ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) out.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        pos = end + 2;
    }

    size_t length = 0;
    const std::string contentLength = out.header("Content-Length");
    if (!contentLength.empty()) {
        char* endp = nullptr;
        unsigned long long v = std::strtoull(contentLength.c_str(), &endp, 10);
        // Text without leading digits is refused; a number too large for strtoull comes back as
        // its maximum and fails the size limit.
        if (endp == contentLength.c_str() || v > kMaxBody) return false;
        length = static_cast<size_t>(v);
    }
    // A client that sent Expect may hold its body back until the interim answer; when the body is
    // already here, none is needed.
    if (length > rest.size() && EqualsNoCase(out.header("Expect"), "100-continue")) {
        if (!conn.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) return false;
    }
    if (!conn.readUntilSize(rest, length)) return false;
    out.body = rest.substr(0, length);
    return true;
}

// ---- misbehaving servers ----

ClosedPort::ClosedPort() { m_fd = netserve::BindIPv4(SOCK_STREAM, "127.0.0.1", m_port, false, "cannot bind "); }
ClosedPort::~ClosedPort() { netsock::Close(m_fd); }
std::string ClosedPort::hostPort() const { return netserve::HostPort("127.0.0.1", m_port); }
std::string ClosedPort::url() const { return "http://" + hostPort(); }

// The default argument keeps the handler waiting even after the client hangs up.
SilentServer::SilentServer() : m_server([](LoopbackServer::Connection& conn) { conn.waitForStop(); }) {}

RawReplyServer::RawReplyServer(std::string raw)
    : m_raw(std::move(raw)), m_server([this](LoopbackServer::Connection& conn) {
          RawRequest request;
          if (readHttpRequest(conn, request)) conn.writeAll(m_raw);
      }) {}

// m_sent grows by whole blocks after each successful write; the head is not counted.
EndlessServer::EndlessServer(std::string head, std::string block)
    : m_head(std::move(head)), m_block(std::move(block)), m_server([this](LoopbackServer::Connection& conn) {
          RawRequest request;
          if (!readHttpRequest(conn, request) || !conn.writeAll(m_head)) return;
          while (conn.writeAll(m_block)) m_sent += m_block.size();
      }) {}

TruncatedServer::TruncatedServer()
    : RawReplyServer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789") {}

}  // namespace qtest
