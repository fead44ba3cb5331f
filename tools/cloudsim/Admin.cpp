// The admin API under "/_sim/": the state as a whole, the journal, fault rules and domain
// events. Loopback clients only; faults never apply here.
#include <cstdlib>

#include "DeviceServices.h"
#include "Model.h"

namespace cloudsim {

namespace {

HttpResponse Json(int status, cJSON* doc) {
    HttpResponse r = HttpResponse::json(status, PrintJson(doc));
    cJSON_Delete(doc);
    return r;
}

HttpResponse Done() { return Json(200, Obj().boolean("ok", true).release()); }

HttpResponse GetState(Call& call) { return HttpResponse::json(200, PrintJson(call.state)); }

HttpResponse PutState(Call& call) {
    std::string why;
    if (!cJSON_IsObject(call.body)) return HttpError(call, 400, "PUT /_sim/state takes the whole state as an object");
    if (!call.sim.replaceState(call.body, why)) return HttpError(call, 400, "state refused: " + why);
    return Done();
}

HttpResponse Reset(Call& call) {
    call.sim.resetToFixture();
    call.sim.faults().clear();
    return Done();
}

// The journal's filters from the query: method, path (prefix or glob), command, user, since
// (inclusive) and limit. False with the reason for a bad number or an unknown parameter.
bool JournalQuery(Call& call, JournalFilter& f, std::string& why) {
    for (const auto& p : call.query) {
        const std::string& v = p.second;
        if (p.first == "method") {
            f.method = v;
        } else if (p.first == "path") {
            f.path = v;
        } else if (p.first == "command") {
            f.command = v;
        } else if (p.first == "user") {
            f.user = v;
        } else if (p.first == "since" || p.first == "limit") {
            char* end = nullptr;
            const long long n = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 0 || (p.first == "limit" && (n < 1 || n > 100000))) {
                why = "\"" + p.first + "\" wants a number" + (p.first == "limit" ? " from 1 to 100000" : "") +
                      ", got " + v;
                return false;
            }
            if (p.first == "since") f.since = n;
            if (p.first == "limit") f.limit = static_cast<size_t>(n);
        } else {
            why = "unknown journal filter \"" + p.first + "\" (method, path, command, user, since, limit)";
            return false;
        }
    }
    return true;
}

HttpResponse GetJournal(Call& call) {
    JournalFilter filter;
    std::string why;
    if (!JournalQuery(call, filter, why)) return HttpError(call, 400, why);
    long long next = 0;
    HttpResponse r = HttpResponse::json(200, call.sim.journal().linesJson(filter, next));
    if (next > 0) r.headers.emplace_back("X-Sim-Next-Since", std::to_string(next));
    return r;
}

HttpResponse CountJournal(Call& call) {
    JournalFilter filter;
    std::string why;
    if (!JournalQuery(call, filter, why)) return HttpError(call, 400, why);
    return Json(200, Obj().num("count", static_cast<double>(call.sim.journal().count(filter))).release());
}

HttpResponse ClearJournal(Call& call) {
    call.sim.journal().clear();
    return Done();
}

HttpResponse AddFaults(Call& call) {
    if (!cJSON_IsObject(call.body) && !cJSON_IsArray(call.body))
        return HttpError(call, 400, "POST /_sim/faults takes a rule object or an array of rules");
    std::vector<FaultRule> rules;
    if (cJSON_IsObject(call.body)) {
        rules.emplace_back();
        std::string why;
        if (!Faults::ParseRule(call.body, rules.back(), why)) return HttpError(call, 400, "bad fault rule: " + why);
    } else {
        int index = 0;
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, call.body) {
            rules.emplace_back();
            std::string why;
            if (!Faults::ParseRule(item, rules.back(), why))
                return HttpError(call, 400, "bad fault rule [" + std::to_string(index) + "]: " + why);
            ++index;
        }
    }
    cJSON* ids = cJSON_CreateArray();
    for (const FaultRule& rule : rules)
        cJSON_AddItemToArray(ids, cJSON_CreateNumber(static_cast<double>(call.sim.faults().add(rule))));
    return Json(200, Obj().item("ids", ids).release());
}

HttpResponse ListFaults(Call& call) { return HttpResponse::json(200, call.sim.faults().rulesJson()); }

HttpResponse RemoveFault(Call& call) {
    const std::string& id = call.params["id"];
    char* end = nullptr;
    const long long n = std::strtoll(id.c_str(), &end, 10);
    if (*end != '\0' || n <= 0 || !call.sim.faults().remove(n)) return HttpError(call, 404, "no fault rule " + id);
    return Done();
}

HttpResponse ClearFaults(Call& call) {
    call.sim.faults().clear();
    return Done();
}

cJSON* FindAccount(Call& call) {
    cJSON* user = FindByText(Users(call.state), "name", call.params["name"]);
    return user != nullptr ? user : FindByText(NoAccountUsers(call.state), "name", call.params["name"]);
}

HttpResponse SetExpired(Call& call, bool expired) {
    cJSON* user = FindAccount(call);
    if (user == nullptr) return HttpError(call, 404, "no user " + call.params["name"]);
    SetFlag(user, "expired", expired);
    return Done();
}

HttpResponse Expire(Call& call) { return SetExpired(call, true); }
HttpResponse Restore(Call& call) { return SetExpired(call, false); }

HttpResponse SetOnline(Call& call, bool online) {
    cJSON* device = FindDevice(call.state, call.params["name"]);
    if (device == nullptr) device = FindDeviceBySn(call.state, call.params["name"]);
    if (device == nullptr) return HttpError(call, 404, "no device " + call.params["name"]);
    SetFlag(device, "online", online);
    return Done();
}

HttpResponse Offline(Call& call) { return SetOnline(call, false); }
HttpResponse Online(Call& call) { return SetOnline(call, true); }

// What a tunnel library would learn from its service: where each reachable device's HTTP
// and RTSP services are, and how a connect attempt ends per variant and network mode. An
// offline device fails every attempt.
HttpResponse TunnelPeers(Call& call) {
    const auto only = call.query.find("sn");
    cJSON* peers = cJSON_CreateArray();
    cJSON* device = nullptr;
    cJSON_ArrayForEach(device, Devices(call.state)) {
        const std::string sn = Text(device, "sn");
        if (only != call.query.end() && only->second != sn) continue;
        const ServicePorts ports = call.sim.services().ports(sn);
        if (ports.http == 0 && ports.rtsp == 0) continue;
        const cJSON* tunnel = cJSON_GetObjectItemCaseSensitive(device, "tunnel");
        Obj peer;
        peer.str("sn", sn)
            .str("name", Text(device, "name"))
            .str("peer", Text(tunnel, "peer", "peer-" + sn))
            .item("http", Obj().str("host", "127.0.0.1").num("port", ports.http).release())
            .item("rtsp", Obj().str("host", "127.0.0.1").num("port", ports.rtsp).release())
            .boolean("online", Flag(device, "online"))
            .num("delayMs", static_cast<double>(Int(tunnel, "delayMs")));
        // Network modes of a connect attempt: 0 any, 1 hole punching, 2 relay. "v5" / "v6"
        // (the preset and the ordinary login's variant) give all three; else "auto",
        // "holePunch" and "relay" apply to both variants.
        const std::string byMode[3] = {Text(tunnel, "auto", "connected"), Text(tunnel, "holePunch", "connected"),
                                       Text(tunnel, "relay", "connected")};
        for (const char* variant : {"v5", "v6"}) {
            cJSON* modes = cJSON_CreateArray();
            const cJSON* given = cJSON_GetObjectItemCaseSensitive(tunnel, variant);
            for (int mode = 0; mode < 3; ++mode) {
                const cJSON* item = cJSON_GetArrayItem(given, mode);
                std::string outcome = cJSON_IsString(item) ? item->valuestring : byMode[mode];
                if (!Flag(device, "online")) outcome = "failed";
                cJSON_AddItemToArray(modes, cJSON_CreateString(outcome.c_str()));
            }
            peer.item(variant, modes);
        }
        cJSON_AddItemToArray(peers, peer.release());
    }
    return Json(200, Obj().item("peers", peers).release());
}

HttpResponse Info(Call& call) {
    Obj o;
    o.str("url", call.sim.baseUrl())
        .num("seed", static_cast<double>(call.sim.options().seed))
        .str("fixture", call.sim.options().fixturePath);
    if (call.sim.options().stunPort >= 0) o.num("stun", call.sim.options().stunPort);
    return Json(200, o.release());
}

}  // namespace

Family AdminFamily() {
    return {{
                {"GET", "/_sim/info", Auth::None, Info},
                {"GET", "/_sim/state", Auth::None, GetState},
                {"PUT", "/_sim/state", Auth::None, PutState},
                {"POST", "/_sim/reset", Auth::None, Reset},
                {"GET", "/_sim/journal", Auth::None, GetJournal},
                {"GET", "/_sim/journal/count", Auth::None, CountJournal},
                {"DELETE", "/_sim/journal", Auth::None, ClearJournal},
                {"POST", "/_sim/faults", Auth::None, AddFaults},
                {"GET", "/_sim/faults", Auth::None, ListFaults},
                {"DELETE", "/_sim/faults", Auth::None, ClearFaults},
                {"DELETE", "/_sim/faults/:id", Auth::None, RemoveFault},
                {"POST", "/_sim/users/:name/expire", Auth::None, Expire},
                {"POST", "/_sim/users/:name/restore", Auth::None, Restore},
                {"POST", "/_sim/devices/:name/offline", Auth::None, Offline},
                {"POST", "/_sim/devices/:name/online", Auth::None, Online},
                {"GET", "/_sim/tunnel/peers", Auth::None, TunnelPeers},
            },
            {}};
}

}  // namespace cloudsim
