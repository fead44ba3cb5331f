#include "FakeCloud.h"

#include <cctype>

#include "HttpText.h"

namespace qtest {
namespace {

// Each character adds 6 bits to acc, and a byte leaves as soon as 8 are waiting. "dTpw" gives 29,
// 19, 41, 48: the bit count runs 6, 12, 10, 8, and a byte leaves at each of the last three, giving
// "u:p". Old high bits may overflow out of acc harmlessly, because only the low ones are still
// read.
std::string base64Decode(const std::string& in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = value(c);
        if (v < 0) break;  // '=' padding or garbage ends the data
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xffu));
        }
    }
    return out;
}

// The scheme name is compared case-blind, so "basic dTpw" also decodes to "u:p". Another scheme,
// or a header shorter than the prefix, gives "".
std::string basicCredentials(const std::string& authorization) {
    const std::string prefix = "Basic ";
    if (authorization.size() < prefix.size()) return "";
    for (size_t i = 0; i < prefix.size(); ++i) {
        // tolower needs an unsigned char value; a negative char would be undefined behaviour.
        if (std::tolower(static_cast<unsigned char>(authorization[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return "";
    }
    return base64Decode(authorization.substr(prefix.size()));
}

std::string renderReply(const FakeReply& reply) {
    std::string out = netserve::StatusLine(reply.status);
    for (const auto& h : reply.headers) out += h.first + ": " + h.second + "\r\n";
    if (findHeader(reply.headers, "Content-Length") == nullptr)
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (findHeader(reply.headers, "Connection") == nullptr) out += "Connection: close\r\n";
    out += "\r\n";
    out += reply.body;
    return out;
}

FakeReply noRoute() {
    FakeReply reply;
    reply.status = 404;
    reply.body = "no route";
    return reply;
}

}  // namespace

std::string FakeRequest::header(const std::string& name) const {
    const std::string* value = findHeader(headers, name);
    return value ? *value : "";
}

bool FakeRequest::hasHeader(const std::string& name) const { return findHeader(headers, name) != nullptr; }

FakeCloud::FakeCloud(const std::string& host)
    : m_server([this](LoopbackServer::Connection& conn) { serve(conn); }, host) {}

FakeCloud::~FakeCloud() = default;

std::string FakeCloud::url() const { return m_server.url(); }
std::string FakeCloud::hostPort() const { return m_server.hostPort(); }
uint16_t FakeCloud::port() const { return m_server.port(); }

void FakeCloud::on(const std::string& method, const std::string& path, FakeReply reply) {
    onSequence(method, path, {std::move(reply)});
}

void FakeCloud::onSequence(const std::string& method, const std::string& path, std::vector<FakeReply> replies) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Route& route = m_routes[{method, path}];
    // Starting from a blank Route rewinds next to 0 and drops any earlier responder, which would
    // otherwise win over the new replies.
    route = Route{};
    route.replies = std::move(replies);
}

void FakeCloud::onJson(const std::string& method, const std::string& path, const std::string& json, int status) {
    FakeReply reply;
    reply.status = status;
    reply.body = json;
    reply.headers = {{"Content-Type", "application/json"}};
    on(method, path, std::move(reply));
}

void FakeCloud::onRequest(const std::string& method, const std::string& path, Responder responder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Route& route = m_routes[{method, path}];
    route = Route{};
    route.responder = std::move(responder);
}

std::vector<FakeRequest> FakeCloud::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool FakeCloud::matches(const std::string& routePath, const FakeRequest& request) {
    return routePath.find('?') != std::string::npos ? routePath == request.target : routePath == request.path;
}

std::vector<FakeRequest> FakeCloud::requests(const std::string& method, const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<FakeRequest> out;
    for (const auto& r : m_requests) {
        if (r.method == method && matches(path, r)) out.push_back(r);
    }
    return out;
}

FakeRequest FakeCloud::last() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.empty() ? FakeRequest{} : m_requests.back();
}

size_t FakeCloud::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

size_t FakeCloud::count(const std::string& method, const std::string& path) const {
    // Takes no lock here: requests locks the mutex itself, and std::mutex must not be locked twice
    // by one thread.
    return requests(method, path).size();
}

void FakeCloud::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

FakeReply FakeCloud::replyFor(const FakeRequest& request) {
    Responder responder;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The full target is tried first, so a route for "/a?x=1" beats one for "/a" when both
        // exist.
        auto it = m_routes.find({request.method, request.target});
        if (it == m_routes.end()) it = m_routes.find({request.method, request.path});
        if (it == m_routes.end()) return noRoute();
        Route& route = it->second;
        if (!route.responder) {
            if (route.replies.empty()) return noRoute();
            FakeReply reply = route.replies[route.next];
            // next stops at the last index, so replies A, B are served as A, B, B and so on.
            if (route.next + 1 < route.replies.size()) ++route.next;
            return reply;
        }
        // The responder is copied so that it can run after the lock is gone; it may then call back
        // into this object without deadlock, and replacing the route meanwhile does not destroy
        // it.
        responder = route.responder;
    }
    return responder(request);
}

void FakeCloud::serve(LoopbackServer::Connection& conn) {
    RawRequest raw;
    if (!readHttpRequest(conn, raw)) return;

    FakeRequest request;
    request.method = raw.method;
    request.target = raw.target;
    request.version = raw.version;
    const size_t q = raw.target.find('?');
    // Without a '?', q is npos and substr returns the whole target.
    request.path = raw.target.substr(0, q);
    request.query = (q == std::string::npos) ? "" : raw.target.substr(q + 1);
    request.body = std::move(raw.body);
    request.headers = std::move(raw.headers);
    // Must follow the move of the headers, since header() searches request.headers.
    request.authorization = basicCredentials(request.header("Authorization"));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the answer is sent, so a client that has its reply can already find its
        // request in the log.
        m_requests.push_back(request);
    }

    FakeReply reply = replyFor(request);
    // When sleepMs returns false the connection is dropped without an answer.
    if (reply.delayMs > 0 && !conn.sleepMs(reply.delayMs)) return;
    conn.writeAll(renderReply(reply));
}

}  // namespace qtest
