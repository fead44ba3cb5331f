/*
 * Puts TLS in front of a plain TCP server and makes the certificates for it. Each client runs
 * through relay on a thread of the front's own TcpServer: handshake, a plain connection to the
 * backend, then RelayBytes copying both ways until one side ends. The relay threads share the
 * peers map under peersMutex, and peerOf uses it to tell the backend which client stands behind a
 * relayed connection. Client sockets are non-blocking, so waits happen in poll together with the
 * stop descriptor and a shutdown can end them.
 */
#include "TlsFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "Address.h"

namespace netserve {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const { X509_free(p); }
};
struct SslFree {
    void operator()(SSL* p) const { SSL_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

[[noreturn]] void ThrowTls(const std::string& what) {
    char reason[256] = {0};
    // Takes the oldest entry of this thread's OpenSSL error queue, which is normally the root
    // cause.
    ERR_error_string_n(ERR_get_error(), reason, sizeof(reason));
    throw std::runtime_error(what + ": " + reason);
}

// value is in OpenSSL's configuration syntax. X509_add_ext stores a copy, so the extension is
// freed on both paths; freeing null does nothing.
void AddExtension(X509* cert, X509V3_CTX& ctx, int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) {
        X509_EXTENSION_free(ext);
        ThrowTls("cannot add certificate extension " + value);
    }
    X509_EXTENSION_free(ext);
}

// A certificate for key with common name cn, signed by issuer (itself when null).
Cert MakeCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey, const std::string& altNames) {
    Cert cert(X509_new());
    unsigned char serial[8] = {0};
    if (!cert || RAND_bytes(serial, sizeof(serial)) != 1) ThrowTls("cannot make a certificate");
    // With the top bit clear, the serial's DER form needs no leading zero byte and stays within
    // eight bytes; 63 random bits remain.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    // Valid from an hour ago, so a client whose clock runs a little behind still accepts it, until
    // seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // For a self-signed certificate the issuer name is copied from this certificate itself, so the
    // subject must be filled in by now.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
    // Empty altNames is what selects a CA certificate; a server certificate must therefore come
    // with at least one name.
    const bool isCa = altNames.empty();
    AddExtension(cert.get(), ctx, NID_basic_constraints, isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
    AddExtension(cert.get(), ctx, NID_key_usage,
                 isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
    // Must come before the authority key identifier: in a self-signed certificate that one is
    // taken from the subject key identifier added here.
    AddExtension(cert.get(), ctx, NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), ctx, NID_authority_key_identifier, "keyid:always");
    if (!isCa) {
        AddExtension(cert.get(), ctx, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), ctx, NID_subject_alt_name, altNames);
    }
    // Signing comes last because the signature covers every field set above. Without an issuerKey
    // the certificate's own key signs.
    if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0)
        ThrowTls("cannot sign the certificate");
    return cert;
}

// Writes cert when it is given, otherwise key. An existing file is replaced; a missing directory
// makes it throw.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    const bool ok = cert != nullptr ? PEM_write_X509(f, cert) == 1
                                    : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose stands first so that the file is closed even after a failed write. Its result counts,
    // because buffered data may fail to reach the disk only then.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

// Waits until the TLS socket wants no more of what err asks for; false on stop, time-out or
// any other error.
bool WaitFor(SSL* ssl, int ret, int fd, int stopFd) {
    // Must directly follow the failed SSL call on the same thread, as it also looks at the error
    // queue. The direction to wait for comes from the error and not from the operation, since a
    // TLS read may need to write and the reverse.
    const int err = SSL_get_error(ssl, ret);
    short events = 0;
    if (err == SSL_ERROR_WANT_READ) events = POLLIN;
    if (err == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events == 0) return false;
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, 10000);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && fds[1].revents == 0;
    }
}

bool SslWriteAll(SSL* ssl, const char* data, size_t size, int fd, int stopFd) {
    while (size > 0) {
        // After a wait the loop repeats the call with data and size unchanged, as OpenSSL requires
        // for a write it could not finish.
        const int n = SSL_write(ssl, data, static_cast<int>(size));
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (!WaitFor(ssl, n, fd, stopFd)) {
            return false;
        }
    }
    return true;
}

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // signal.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void RelayBytes(SSL* ssl, int fd, int stopFd, int back);

std::string AltNames(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        unsigned char addr[16];
        // Clients match an address only against IP entries, so each name is tested as IPv4 and
        // IPv6 first. For localhost and ::1 the result is "DNS:localhost,IP:::1".
        const bool ip = ::inet_pton(AF_INET, name.c_str(), addr) == 1 || ::inet_pton(AF_INET6, name.c_str(), addr) == 1;
        out += (out.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + name;
    }
    return out;
}

}  // namespace

TlsFiles MakeServerCertificate(const std::string& dir, const std::vector<std::string>& names) {
    if (names.empty()) throw std::runtime_error("a server certificate needs a name");
    // The CA key is never written and is freed on return, so nothing more can be signed under this
    // CA. Each call makes a new one, and clients must load the new ca.pem.
    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) ThrowTls("cannot make a key");
    Cert ca = MakeCert(caKey.get(), "quorva-cloudsim test CA", nullptr, nullptr, "");
    // The first name becomes the common name, and all of them, the first included, go into the
    // alternative names.
    Cert server = MakeCert(serverKey.get(), names.front(), ca.get(), caKey.get(), AltNames(names));
    TlsFiles files{dir + "/ca.pem", dir + "/cert.pem", dir + "/key.pem"};
    WritePem(files.caFile, ca.get(), nullptr);
    WritePem(files.certFile, server.get(), nullptr);
    WritePem(files.keyFile, nullptr, serverKey.get());
    return files;
}

struct TlsFront::State {
    SSL_CTX* ctx = nullptr;
    std::string backendHost;
    uint16_t backendPort = 0;
    std::atomic<size_t> handshakes{0};
    std::mutex peersMutex;
    std::map<uint16_t, std::string> peers;  // local port of a relay's plain connection -> client
    // ctx is still null when SSL_CTX_new failed, which SSL_CTX_free accepts.
    ~State() { SSL_CTX_free(ctx); }
};

namespace {

// The port of a socket's own or its peer's address.
uint16_t PortOf(int fd, bool peer) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // 0 marks a failed call; a connected TCP socket has no such port.
    if (rc != 0) return 0;
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

}  // namespace

TlsFront::TlsFront(const std::string& host, uint16_t port, const std::string& certFile, const std::string& keyFile,
                   const std::string& backendHost, uint16_t backendPort)
    : m_state(new State) {
    m_state->ctx = SSL_CTX_new(TLS_server_method());
    if (m_state->ctx == nullptr) ThrowTls("cannot make a TLS context");
    SSL_CTX_set_min_proto_version(m_state->ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(m_state->ctx, certFile.c_str()) != 1)
        ThrowTls("cannot load the certificate " + certFile);
    // Checking that the key belongs to the certificate makes a mismatch fail here and not at the
    // first handshake.
    if (SSL_CTX_use_PrivateKey_file(m_state->ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(m_state->ctx) != 1)
        ThrowTls("cannot load the key " + keyFile);
    m_state->backendHost = backendHost;
    m_state->backendPort = backendPort;
    // Created last: it accepts at once, and relay threads read the context and backend address
    // without a lock, which works because neither changes afterwards.
    m_server.reset(new TcpServer(host, port, [this](Connection& conn) { relay(conn); }));
}

// Destroying the server joins the relay threads, so none of them is left using m_state when it
// goes.
TlsFront::~TlsFront() { m_server.reset(); }

size_t TlsFront::handshakes() const { return m_state->handshakes.load(); }

std::string TlsFront::peerOf(const Connection& backendConn) const {
    // The port the backend sees as its peer's is the relay's local port: a relay bound to 40001 is
    // found under 40001. The result is empty for a connection that did not come through a relay.
    const uint16_t port = PortOf(backendConn.fd(), true);
    std::lock_guard<std::mutex> lock(m_state->peersMutex);
    auto it = m_state->peers.find(port);
    return it == m_state->peers.end() ? std::string() : it->second;
}

void TlsFront::relay(Connection& conn) {
    // OpenSSL writes with write(): a peer gone away must give EPIPE on this thread, not a
    // SIGPIPE that ends a host process which does not ignore it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask is not restored, because this thread serves one connection and then ends.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = conn.fd();
    const int stopFd = conn.stopFd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // SSL_set_fd does not hand over ownership of fd: freeing ssl leaves the socket open, and the
    // server closes it after relay returns.
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(m_state->ctx));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return;
    for (;;) {
        const int r = SSL_accept(ssl.get());
        if (r == 1) break;
        if (!WaitFor(ssl.get(), r, fd, stopFd)) return;
    }
    ++m_state->handshakes;
    // The client is known by the relay's local port before the plain server can accept.
    uint16_t localPort = 0;
    int back = -1;
    try {
        // The port goes in as 0 for the system to choose, and the chosen number must come back in
        // localPort, since it is the key in peers.
        back = BindIPv4(SOCK_STREAM, "127.0.0.1", localPort, false, "cannot relay from ");
    } catch (const std::exception&) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_state->peersMutex);
        m_state->peers[localPort] = conn.peerAddress();
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_state->backendPort);
    // Only an IPv4 literal works as backendHost; anything else is treated like a refused
    // connection. back is then -1, RelayBytes returns at once and the client's connection is
    // closed.
    if (::inet_pton(AF_INET, m_state->backendHost.c_str(), &to.sin_addr) != 1 ||
        ::connect(back, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        ::close(back);
        back = -1;
    }
    RelayBytes(ssl.get(), fd, stopFd, back);
    std::lock_guard<std::mutex> lock(m_state->peersMutex);
    m_state->peers.erase(localPort);
}

namespace {

// Copies the decrypted bytes to the plain connection and its answers back until either side
// closes or the server stops; closes back.
void RelayBytes(SSL* ssl, int fd, int stopFd, int back) {
    if (back < 0) return;
    char buf[16384];
    for (bool open = true; open;) {
        pollfd fds[3] = {{fd, POLLIN, 0}, {back, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // Bytes OpenSSL has already decrypted are invisible to poll, which could sleep while they
        // wait. In that case poll is skipped and this pass serves only the client's side.
        if (SSL_pending(ssl) == 0) {
            const int n = ::poll(fds, 3, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || fds[2].revents != 0) break;
        } else {
            fds[0].revents = POLLIN;
        }
        if (fds[0].revents != 0) {
            const int n = SSL_read(ssl, buf, sizeof(buf));
            if (n > 0) {
                open = SendAll(back, buf, static_cast<size_t>(n));
            } else {
                const int err = SSL_get_error(ssl, n);
                // Wanting more input is normal when only part of a TLS record has arrived, so the
                // loop polls again. Any other result, the client's orderly close included, ends
                // the relay.
                open = err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
            }
        }
        if (open && fds[1].revents != 0) {
            const ssize_t n = ::recv(back, buf, sizeof(buf), 0);
            // Each chunk is written out in full before the next read, so a slow client holds the
            // backend back instead of filling memory. It also lets both directions share one
            // buffer.
            open = n > 0 && SslWriteAll(ssl, buf, static_cast<size_t>(n), fd, stopFd);
        }
    }
    ::close(back);
    // Tells the client that the stream ended on purpose and was not cut off; skipped when the
    // client has already sent its own close. The client's answer is not awaited.
    if ((SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) == 0) SSL_shutdown(ssl);
}

}  // namespace

}  // namespace netserve
