// TLS in front of a plain TCP server: each accepted connection is decrypted with OpenSSL and
// relayed to the plain server on loopback, so the server behind it needs no change. The
// simulator's --tls and the tests' https servers use it, with a certificate made at start.
#ifndef QUORVA_NETSERVE_TLS_FRONT_H
#define QUORVA_NETSERVE_TLS_FRONT_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TcpServer.h"

namespace netserve {

struct TlsFiles {
    std::string caFile;    // the certificate of the CA that signed the server's
    std::string certFile;  // the server's certificate
    std::string keyFile;   // its private key
};

// Makes a CA and a server certificate it signs for `names` (IP literals become IP addresses
// of the certificate, others DNS names), valid for a week, and writes the three PEM files
// into dir. Throws std::runtime_error.
TlsFiles MakeServerCertificate(const std::string& dir,
                               const std::vector<std::string>& names = {"127.0.0.1", "::1", "localhost"});

class TlsFront {
public:
    // Serves TLS on host:port (port 0 picks one) with the certificate (chain) and key files,
    // relaying to backendHost:backendPort (an IPv4 loopback address). Throws
    // std::runtime_error.
    TlsFront(const std::string& host, uint16_t port, const std::string& certFile, const std::string& keyFile,
             const std::string& backendHost, uint16_t backendPort);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    uint16_t port() const { return m_server->port(); }
    size_t accepted() const { return m_server->accepted(); }
    size_t handshakes() const;  // connections whose TLS handshake completed
    // The address of the client a relayed connection of the plain server comes from (the
    // server itself sees loopback); "" for a connection that did not come through this front.
    std::string peerOf(const Connection& backendConn) const;

private:
    struct State;
    void relay(Connection& conn);
    std::unique_ptr<State> m_state;
    std::unique_ptr<TcpServer> m_server;  // last: stopped before the state goes away
};

}  // namespace netserve

#endif
