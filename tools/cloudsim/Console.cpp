#include "Console.h"

#include <cstring>

#include "Media.h"
#include "Sim.h"

namespace cloudsim {

namespace {

constexpr int kEventWaitMs = 500;
constexpr int kKeepaliveMs = 15000;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void Send(Connection& conn, const HttpRequest& req, const HttpResponse& r) {
    conn.writeAll(req.method == "HEAD" ? r.head() : r.wire());
}

HttpResponse Redirect(const std::string& to) {
    HttpResponse r = HttpResponse::text(302, "see " + to + "\n");
    r.headers.emplace_back("Location", to);
    return r;
}

HttpResponse Error(int status, const std::string& why) {
    return HttpResponse::json(status, Envelope(kResultFail, nullptr, Obj().str("error", why).release()));
}

HttpResponse UiFileReply(const std::string& name) {
    for (size_t i = 0; i < kUiFileCount; ++i) {
        if (name != kUiFiles[i].name) continue;
        HttpResponse r = HttpResponse::text(200, std::string(kUiFiles[i].data, kUiFiles[i].size));
        r.contentType = kUiFiles[i].type;
        r.headers.emplace_back("Cache-Control", "no-cache");
        return r;
    }
    return Error(404, "no console file " + name);
}

// The journal as server-sent events: one event per batch of new lines (a JSON array), from
// the "since" sequence number on (default: the lines kept). Ends when the client leaves or
// the server stops.
void ServeEvents(Connection& conn, const HttpRequest& req, Sim& sim) {
    JournalFilter filter;
    const auto query = req.queryParams();
    const auto since = query.find("since");
    filter.since = since != query.end() ? std::atoll(since->second.c_str()) : 0;
    filter.limit = 500;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (!conn.writeAll(head + "retry: 1000\n\n")) return;
    int quietMs = 0;
    for (;;) {
        const long long next = sim.journal().waitFor(filter.since, kEventWaitMs);
        if (next > filter.since) {
            long long more = 0;
            const std::string lines = sim.journal().linesJson(filter, more);
            filter.since = more > 0 ? more : next;
            if (lines != "[]" && !conn.writeAll("data: " + lines + "\n\n")) return;
            quietMs = 0;
        } else if ((quietMs += kEventWaitMs) >= kKeepaliveMs) {
            if (!conn.writeAll(": still here\n\n")) return;
            quietMs = 0;
        }
        if (!conn.stillOpen()) return;
    }
}

}  // namespace

bool ServeDirect(Connection& conn, const HttpRequest& req, Sim& sim) {
    const std::string& path = req.path;
    const bool admin = StartsWith(path, "/_sim/ui") || path == "/_sim/events" || StartsWith(path, "/_sim/live/");
    if (!admin && path != "/" && !StartsWith(path, "/media/")) return false;
    if (req.method != "GET" && req.method != "HEAD") {
        Send(conn, req, Error(405, "method " + req.method + " not allowed on " + path));
        return true;
    }
    if (path == "/" || path == "/_sim/ui") {
        Send(conn, req, Redirect("/_sim/ui/"));
    } else if (path == "/_sim/events") {
        ServeEvents(conn, req, sim);
    } else if (StartsWith(path, "/_sim/ui/")) {
        const std::string name = path.substr(std::strlen("/_sim/ui/"));
        Send(conn, req, UiFileReply(name.empty() ? "index.html" : name));
    } else if (sim.media() == nullptr) {
        Send(conn, req, Error(404, "no media: start the simulator with --media DIR to serve " + path));
    } else {
        Send(conn, req, sim.media()->serve(req, sim));
    }
    return true;
}

}  // namespace cloudsim
