// HTTP/1.1 messages as the simulator sees them: the request target stays as it travelled
// (percent-encoding intact), so an escaped "/" stays inside its path segment.
#ifndef QUORVA_CLOUDSIM_HTTP_H
#define QUORVA_CLOUDSIM_HTTP_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TcpServer.h"

namespace cloudsim {

// A client's connection to one of the simulator's servers (netserve/).
using netserve::Connection;

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;

struct HttpRequest {
    std::string method;
    std::string target;  // as sent
    std::string path;    // target up to '?', still percent-encoded
    std::string query;   // raw text after '?'
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string peer;  // client address

    std::string header(const std::string& name) const;  // first value (name case-blind) or ""
    // "user:password" of a Basic Authorization header; false when there is none.
    bool basicAuth(std::string& user, std::string& password) const;
    std::map<std::string, std::string> queryParams() const;  // decoded
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // more header lines

    static HttpResponse json(int status, std::string body);
    static HttpResponse text(int status, std::string body);
    // Head and body as they travel, with Content-Length and "Connection: close".
    std::string head() const;
    std::string wire() const { return head() + body; }
};

enum class ReadResult { Ok, Closed, BadRequest, TooLarge, Timeout };

// Reads one request: the head, which must be complete within headTimeoutMs in all, then a
// Content-Length body.
ReadResult ReadRequest(Connection& conn, HttpRequest& out, std::string& why, int headTimeoutMs = 10000);

// "%XX" decoded; '+' stays '+'. False when an escape is malformed.
bool PercentDecode(const std::string& in, std::string& out);
std::string PercentEncode(const std::string& in);
std::string Base64Decode(const std::string& in);

}  // namespace cloudsim

#endif
