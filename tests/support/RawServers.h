// Loopback TCP servers for tests: a generic listener, and servers that misbehave in ways a
// real server will not on demand (nothing listening, never answering, cut-off replies).
#ifndef QUORVA_TESTS_RAW_SERVERS_H
#define QUORVA_TESTS_RAW_SERVERS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TcpServer.h"

namespace qtest {

// Listens on 127.0.0.1 (or another loopback address, ::1 included) with an ephemeral port; every accepted connection
// runs the handler on its own thread. The destructor stops accepting, wakes every handler blocked in the helpers below,
// closes the connections and joins all threads.
class LoopbackServer {
public:
    class Connection;
    using Handler = std::function<void(Connection&)>;

    explicit LoopbackServer(Handler handler, const std::string& host = "127.0.0.1");
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return m_server.port(); }
    std::string hostPort() const;  // "127.0.0.1:<port>", "[::1]:<port>"
    std::string url() const;       // "http://" + hostPort()
    size_t accepted() const { return m_server.accepted(); }

    // One accepted connection. All calls return early (false / short) once the server stops.
    class Connection : public netserve::Connection {
    public:
        using netserve::Connection::Connection;
        // Appends what arrives (at most max bytes); false on EOF, error, stop or 2 s of silence.
        bool readSome(std::string& out, size_t max = 65536) { return netserve::Connection::readSome(out, max, 2000); }
        // Reads until `out` holds `n` bytes in total.
        bool readUntilSize(std::string& out, size_t n);
        // Reads until `out` contains `marker` (or holds more than limit bytes).
        bool readUntil(std::string& out, const std::string& marker, size_t limit = 1 << 20);
        // Sleeps, but returns false at once when the server stops (a peer hanging up does not
        // end the wait, unlike the simulator's sleep).
        bool sleepMs(int ms);
        // Blocks until the server stops (or the peer goes away and `untilPeerCloses`).
        void waitForStop(bool untilPeerCloses = false);
    };

private:
    netserve::TcpServer m_server;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;
// The value of the first header of that name (compared case-blind), or null.
const std::string* findHeader(const HeaderList& headers, const std::string& name);

// One HTTP/1.1 request as it travelled: the target keeps its percent-encoding.
struct RawRequest {
    std::string method, target, version;
    HeaderList headers;  // names as sent, in order
    std::string body;
    std::string header(const std::string& name) const;  // first value, case-blind name, or ""
    bool hasHeader(const std::string& name) const;
};

// Reads one request: the head, then a Content-Length body (an "Expect: 100-continue" gets its
// interim answer). False when the connection ends first or the head is malformed.
bool readHttpRequest(LoopbackServer::Connection& conn, RawRequest& out);

// A loopback port with nothing listening: the socket is bound (so no one else takes the port)
// but never listens, so every connection attempt is refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    uint16_t port() const { return m_port; }
    std::string hostPort() const;
    std::string url() const;

private:
    netserve::SocketHandle m_fd = ns_Zantor::netsock::kInvalidSocket;
    uint16_t m_port = 0;
};

// Accepts connections, reads whatever comes and never answers until destroyed.
class SilentServer {
public:
    SilentServer();
    uint16_t port() const { return m_server.port(); }
    std::string hostPort() const { return m_server.hostPort(); }
    std::string url() const { return m_server.url(); }
    size_t accepted() const { return m_server.accepted(); }

private:
    LoopbackServer m_server;
};

// Reads one request (head and Content-Length body), then writes `raw` verbatim and closes:
// for replies no well-behaved server gives (cut-off bodies, malformed status lines ...).
class RawReplyServer {
public:
    explicit RawReplyServer(std::string raw);
    uint16_t port() const { return m_server.port(); }
    std::string hostPort() const { return m_server.hostPort(); }
    std::string url() const { return m_server.url(); }
    size_t accepted() const { return m_server.accepted(); }

private:
    std::string m_raw;
    LoopbackServer m_server;
};

// Reads one request, writes `head`, then `block` over and over until the client goes away or
// the server stops: a reply that never ends (an endless body, or endless header lines).
class EndlessServer {
public:
    EndlessServer(std::string head, std::string block);
    uint16_t port() const { return m_server.port(); }
    std::string url() const { return m_server.url(); }
    uint64_t sent() const { return m_sent.load(); }  // bytes written so far

private:
    std::string m_head;
    std::string m_block;
    std::atomic<uint64_t> m_sent{0};
    LoopbackServer m_server;
};

// Announces Content-Length 1000, sends 10 bytes of body and closes the connection.
class TruncatedServer : public RawReplyServer {
public:
    TruncatedServer();
};

}  // namespace qtest

#endif
