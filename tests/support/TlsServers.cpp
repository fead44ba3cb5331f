#include "TlsServers.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "Address.h"

namespace qtest {

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorva-test-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string MakeHashedCaFolder(const std::string& caFile, const TempDir& dir) {
    FILE* f = std::fopen(caFile.c_str(), "r");
    if (f == nullptr) throw std::runtime_error("cannot read " + caFile);
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (cert == nullptr) throw std::runtime_error("no certificate in " + caFile);
    char name[16];
    std::snprintf(name, sizeof(name), "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    const std::string folder = dir.path() + "/hashed";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(caFile, folder + "/" + name);
    return folder;
}

TlsCloud::TlsCloud(const std::string& host, const std::vector<std::string>& names)
    : m_files(netserve::MakeServerCertificate(m_dir.path(), names)), m_host(host) {
    m_front.reset(new netserve::TlsFront(host, 0, m_files.certFile, m_files.keyFile, "127.0.0.1", m_cloud.port()));
}

std::string TlsCloud::hostPort() const {
    const std::string host = m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    return host + ":" + std::to_string(m_front->port());
}

namespace {

// Copies bytes both ways until either side closes or the server stops.
void Splice(int a, int b, int stopFd) {
    char buf[16384];
    for (;;) {
        pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 3, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[2].revents != 0) return;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t got = ::recv(fds[i].fd, buf, sizeof(buf), 0);
            if (got <= 0) return;
            for (ssize_t off = 0; off < got;) {
                const ssize_t sent = ::send(fds[1 - i].fd, buf + off, static_cast<size_t>(got - off), MSG_NOSIGNAL);
                if (sent <= 0) return;
                off += sent;
            }
        }
    }
}

}  // namespace

ConnectProxy::ConnectProxy() : m_server([this](LoopbackServer::Connection& conn) { serve(conn); }) {}

std::vector<std::string> ConnectProxy::heads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heads;
}

void ConnectProxy::serve(LoopbackServer::Connection& conn) {
    std::string head;
    if (!conn.readUntil(head, "\r\n\r\n")) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heads.push_back(head);
    }
    // "CONNECT host:port HTTP/1.1", the host an IPv4 address or a bracketed IPv6 one.
    const std::string prefix = "CONNECT ";
    const size_t end = head.find(' ', prefix.size());
    const size_t colon = head.rfind(':', end);
    if (head.compare(0, prefix.size(), prefix) != 0 || end == std::string::npos || colon < prefix.size()) {
        conn.writeAll("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    std::string host = head.substr(prefix.size(), colon - prefix.size());
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const int port = std::atoi(head.substr(colon + 1, end - colon - 1).c_str());
    const int target = netserve::ConnectTo(host, static_cast<uint16_t>(port));
    if (target < 0) {
        conn.writeAll("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (conn.writeAll("HTTP/1.1 200 Connection established\r\n\r\n")) Splice(conn.fd(), target, conn.stopFd());
    ::close(target);
}

RecordingServer::RecordingServer()
    : m_server([this](LoopbackServer::Connection& conn) {
          // The first bytes show what the client speaks; closing then spares it a time-out.
          std::string got;
          conn.readSome(got);
          std::lock_guard<std::mutex> lock(m_mutex);
          m_received += got;
      }) {}

std::string RecordingServer::received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

}  // namespace qtest
