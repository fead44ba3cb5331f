// An in-process HTTP/1.1 server on 127.0.0.1 standing in for the cloud: a test scripts the
// replies route by route and reads back every request exactly as it travelled.
//
//   qtest::FakeCloud cloud;
//   cloud.onJson("POST", "/v2/s", R"({"result":0})");
//   ... call the SDK with cloud.url() ...
//   ASSERT_EQ(cloud.count(), 1u);
//   EXPECT_EQ(cloud.requests()[0].body, R"({"t":"Register","u":"a","p":"b"})");
//
// Routes match the method and the raw path (percent-encoding intact, query left out); a
// route path holding '?' matches the whole target, query included. Unmatched requests get 404
// "no route" and are recorded like the others. Every answer carries Content-Length and
// "Connection: close" unless the reply names those headers itself.
#ifndef QUORVA_TESTS_FAKE_CLOUD_H
#define QUORVA_TESTS_FAKE_CLOUD_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "RawServers.h"

namespace qtest {

struct FakeReply {
    int status = 200;
    std::string body;
    HeaderList headers;  // sent in this order
    int delayMs = 0;     // wait before answering
};

struct FakeRequest {
    std::string method;
    std::string target;  // request line target as sent: path + "?" + query
    std::string path;    // up to '?', still percent-encoded
    std::string query;   // raw, after '?' ("" when none)
    std::string version;
    std::string body;
    HeaderList headers;         // names as sent, in order
    std::string authorization;  // decoded "user:pwd" of a Basic Authorization header, else ""

    std::string header(const std::string& name) const;  // first value, name case-blind; "" if absent
    bool hasHeader(const std::string& name) const;
};

class FakeCloud {
public:
    using Responder = std::function<FakeReply(const FakeRequest&)>;

    explicit FakeCloud(const std::string& host = "127.0.0.1");  // ::1 for IPv6
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    std::string url() const;       // "http://127.0.0.1:<port>" ("http://[::1]:<port>")
    std::string hostPort() const;  // "127.0.0.1:<port>"
    uint16_t port() const;

    // Each call replaces the route's previous script.
    void on(const std::string& method, const std::string& path, FakeReply reply);  // every time
    // In order; the last one repeats. An empty list answers 404 "no route".
    void onSequence(const std::string& method, const std::string& path, std::vector<FakeReply> replies);
    void onJson(const std::string& method, const std::string& path, const std::string& json, int status = 200);
    // Computed per request (runs on a server thread, without the fixture's lock held).
    void onRequest(const std::string& method, const std::string& path, Responder responder);

    std::vector<FakeRequest> requests() const;  // all, in arrival order
    std::vector<FakeRequest> requests(const std::string& method, const std::string& path) const;
    FakeRequest last() const;  // the latest request (a blank one when none)
    size_t count() const;
    size_t count(const std::string& method, const std::string& path) const;
    void clear();  // forgets the recorded requests; routes stay

private:
    struct Route {
        std::vector<FakeReply> replies;
        size_t next = 0;
        Responder responder;
    };
    static bool matches(const std::string& routePath, const FakeRequest& request);
    FakeReply replyFor(const FakeRequest& request);
    void serve(LoopbackServer::Connection& conn);

    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, Route> m_routes;
    std::vector<FakeRequest> m_requests;
    LoopbackServer m_server;  // last: stopped before the state above goes away
};

}  // namespace qtest

#endif
