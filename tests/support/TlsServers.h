// Servers of the networks hosts really have: a fake cloud behind TLS with a certificate made
// for the test, a CONNECT proxy, and scoped environment settings:
//
//   qtest::TlsCloud tls;                                   // https://127.0.0.1:N
//   qtest::ScopedEnv ca("QUORVA_CA_FILE", tls.caFile().c_str());
//   tls.cloud().onJson("POST", "/v2/s", ...);
//   ... QUORVA_Login with tls.url() ...
#ifndef QUORVA_TESTS_TLS_SERVERS_H
#define QUORVA_TESTS_TLS_SERVERS_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeCloud.h"
#include "RawServers.h"
#include "TlsFront.h"

namespace qtest {

// Sets an environment variable (null: removes it) until the end of the scope, then puts the
// previous value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// A temporary folder, removed with what is in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A folder holding caFile under its OpenSSL subject-hash name ("<hash>.0"), as CAPATH wants.
std::string MakeHashedCaFolder(const std::string& caFile, const TempDir& dir);

// A FakeCloud on 127.0.0.1 reached through TLS on `host` (127.0.0.1 or ::1), with a CA and a
// server certificate for `names` made for this server alone.
class TlsCloud {
public:
    explicit TlsCloud(const std::string& host = "127.0.0.1",
                      const std::vector<std::string>& names = {"127.0.0.1", "::1", "localhost"});
    FakeCloud& cloud() { return m_cloud; }
    std::string hostPort() const;  // "127.0.0.1:N", "[::1]:N"
    std::string url() const { return "https://" + hostPort(); }
    const std::string& caFile() const { return m_files.caFile; }
    size_t handshakes() const { return m_front->handshakes(); }

private:
    TempDir m_dir;
    netserve::TlsFiles m_files;
    std::string m_host;
    FakeCloud m_cloud;
    std::unique_ptr<netserve::TlsFront> m_front;
};

// An HTTP proxy on 127.0.0.1 that tunnels CONNECT requests to loopback targets and refuses
// everything else with 403; it records the head of every request it received.
class ConnectProxy {
public:
    ConnectProxy();
    std::string url() const { return m_server.url(); }
    std::vector<std::string> heads() const;

private:
    void serve(LoopbackServer::Connection& conn);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_heads;
    LoopbackServer m_server;  // last: stopped before the state above goes away
};

// Accepts connections and keeps every byte any of them sent (a plain listener that must stay
// unused, or see only TLS).
class RecordingServer {
public:
    RecordingServer();
    std::string hostPort() const { return m_server.hostPort(); }
    size_t accepted() const { return m_server.accepted(); }
    std::string received() const;

private:
    mutable std::mutex m_mutex;
    std::string m_received;
    LoopbackServer m_server;
};

}  // namespace qtest

#endif
