// The admin API under "/_sim/": the state as a whole, the journal, fault rules and domain
// events. Sim::serve lets through only what Guard.h allows; faults never apply here.
#include <cstdlib>

#include "Calls.h"
#include "DeviceServices.h"
#include "Model.h"

namespace cloudsim {

namespace {

// Handles the simulator's control routes. AdminFamily pairs a method and path with a handler; the
// handler acts on call.sim or on the live tree in call.state and returns a whole response, a
// refusal going through HttpError. Json prints a tree and then deletes it, so it takes only
// documents built for the reply, and the caller must not touch them afterwards. Changes to a user
// or device are made in place, on nodes that stay owned by the state.
HttpResponse Json(int status, cJSON* doc) {
    HttpResponse r = HttpResponse::json(status, PrintJson(doc));
    cJSON_Delete(doc);
    return r;
}

HttpResponse Done() { return Json(200, Obj().boolean("ok", true).release()); }

// Prints the tree directly and not through Json, which would delete the live state after printing
// it.
HttpResponse GetState(Call& call) { return HttpResponse::json(200, PrintJson(call.state)); }

HttpResponse PutState(Call& call) {
    std::string why;
    // cJSON_IsObject is false for a null pointer as well, so an absent body gets this 400 just as
    // an array does.
    if (!cJSON_IsObject(call.body)) return HttpError(call, 400, "PUT /_sim/state takes the whole state as an object");
    if (!call.sim.replaceState(call.body, why)) return HttpError(call, 400, "state refused: " + why);
    return Done();
}

HttpResponse Reset(Call& call) {
    call.sim.resetToFixture();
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
    // Rules are collected here first and added only once all of them have parsed. If the third of
    // three is bad, the first two are not left active. An empty array is accepted and answers with
    // an empty "ids".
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
            // The index in the message counts from zero: "[2]" is the third rule of the array.
            if (!Faults::ParseRule(item, rules.back(), why))
                return HttpError(call, 400, "bad fault rule [" + std::to_string(index) + "]: " + why);
            ++index;
        }
    }
    cJSON* ids = cJSON_CreateArray();
    // Adding in array order matters twice: the reply's ids line up with the submitted rules, and
    // pick() tries earlier rules first.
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

// Searches both user lists, Users first, so a name present in both resolves to the Users entry.
// Null when neither has it.
cJSON* FindAccount(Call& call) {
    cJSON* user = FindByText(Users(call.state), "name", call.params["name"]);
    return user != nullptr ? user : FindByText(NoAccountUsers(call.state), "name", call.params["name"]);
}

HttpResponse SetExpired(Call& call, bool expired) {
    cJSON* user = FindAccount(call);
    if (user == nullptr) return HttpError(call, 404, "no user " + call.params["name"]);
    // Edits the user's node inside call.state, so the node must not be deleted here.
    SetFlag(user, "expired", expired);
    return Done();
}

HttpResponse Expire(Call& call) { return SetExpired(call, true); }
HttpResponse Restore(Call& call) { return SetExpired(call, false); }

HttpResponse SetOnline(Call& call, bool online) {
    cJSON* device = FindDevice(call.state, call.params["name"]);
    // The path segment may be a name or a serial number. Names are tried first, so a device named
    // like another device's serial number is the one that gets changed.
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
            .item("http", Obj().str("host", call.sim.services().host()).num("port", ports.http).release())
            .item("rtsp", Obj().str("host", call.sim.services().host()).num("port", ports.rtsp).release())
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

// One record at a time: the lists whose records have a name (or an ID) in the path.
struct Collection {
    const char* list;
    const char* key;
    bool numericKey;
};
constexpr Collection kUsers{"users", "name", false};
constexpr Collection kDevices{"devices", "name", false};
constexpr Collection kOrgs{"orgs", "id", true};

// JSON merge patch (RFC 7386): objects merge member by member, null removes, others replace.
void MergePatch(cJSON* target, const cJSON* patch) {
    for (const cJSON* m = patch->child; m != nullptr; m = m->next) {
        cJSON* current = cJSON_GetObjectItemCaseSensitive(target, m->string);
        if (cJSON_IsNull(m)) {
            cJSON_DeleteItemFromObjectCaseSensitive(target, m->string);
        } else if (cJSON_IsObject(m) && cJSON_IsObject(current)) {
            MergePatch(current, m);
        } else {
            SetItem(target, m->string, cJSON_Duplicate(m, 1));
        }
    }
}

int IndexOf(cJSON* list, const Collection& c, const std::string& key) {
    int index = 0;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, list) {
        if (Text(item, c.key) == key) return index;
        ++index;
    }
    return -1;
}

int RecordIndex(cJSON* list, const Collection& c, const std::string& key, std::string& why) {
    const int index = IndexOf(list, c, key);
    if (index < 0) why = std::string("no ") + c.list + " record " + key;
    return index;
}

// Applies an edit to a copy of the state and takes the copy when it is still a valid state.
template <typename Edit>
HttpResponse EditState(Call& call, int okStatus, Edit edit) {
    JsonPtr copy = CloneJson(call.state);
    std::string why;
    const int status = edit(copy.get(), why);
    if (status != 0) return HttpError(call, status, why);
    if (!call.sim.replaceState(copy.get(), why)) return HttpError(call, 400, "state refused: " + why);
    return Json(okStatus, Obj().boolean("ok", true).release());
}

template <const Collection& C>
HttpResponse AddRecord(Call& call) {
    const std::string key = call.params["key"];
    if (!cJSON_IsObject(call.body))
        return HttpError(call, 400, std::string("a record of ") + C.list + " is a JSON object");
    if (Has(call.body, C.key) && Text(call.body, C.key) != key)
        return HttpError(call, 400, std::string("\"") + C.key + "\" differs from the path's " + key);
    return EditState(call, 201, [&](cJSON* state, std::string& why) {
        cJSON* list = ArrayOf(state, C.list);
        if (IndexOf(list, C, key) >= 0) {
            why = std::string(C.list) + ": " + key + " exists (PATCH changes it)";
            return 409;
        }
        cJSON* record = cJSON_Duplicate(call.body, 1);
        char* end = nullptr;
        const double number = std::strtod(key.c_str(), &end);
        if (C.numericKey && (end == key.c_str() || *end != '\0')) {
            cJSON_Delete(record);
            why = std::string("\"") + C.key + "\" is a number, got " + key;
            return 400;
        }
        SetItem(record, C.key, C.numericKey ? cJSON_CreateNumber(number) : cJSON_CreateString(key.c_str()));
        cJSON_AddItemToArray(list, record);
        return 0;
    });
}

template <const Collection& C>
HttpResponse PatchRecord(Call& call) {
    const std::string key = call.params["key"];
    if (!cJSON_IsObject(call.body)) return HttpError(call, 400, "PATCH takes a JSON merge patch (an object)");
    if (Has(call.body, C.key) && Text(call.body, C.key) != key)
        return HttpError(call, 400, std::string("\"") + C.key + "\" cannot change (DELETE and POST)");
    return EditState(call, 200, [&](cJSON* state, std::string& why) {
        cJSON* list = ArrayOf(state, C.list);
        const int index = RecordIndex(list, C, key, why);
        if (index < 0) return 404;
        MergePatch(cJSON_GetArrayItem(list, index), call.body);
        return 0;
    });
}

template <const Collection& C>
HttpResponse DeleteRecord(Call& call) {
    const std::string key = call.params["key"];
    return EditState(call, 200, [&](cJSON* state, std::string& why) {
        cJSON* list = ArrayOf(state, C.list);
        const int index = RecordIndex(list, C, key, why);
        if (index < 0) return 404;
        cJSON_DeleteItemFromArray(list, index);
        return 0;
    });
}

// Shares have no name of their own: device, target and channel ("" for a device share) name
// one, in the query of PATCH and DELETE.
int ShareIndex(Call& call, cJSON* shares, std::string& why) {
    const std::string device = call.query["device"];
    const std::string target = call.query["target"];
    const std::string channel = call.query["channel"];
    int index = 0;
    const cJSON* share = nullptr;
    cJSON_ArrayForEach(share, shares) {
        if (Text(share, "device") == device && Text(share, "target") == target && Text(share, "channel") == channel)
            return index;
        ++index;
    }
    why = "no share of " + device + " with " + target + (channel.empty() ? "" : " (channel " + channel + ")");
    return -1;
}

HttpResponse AddShare(Call& call) {
    if (!cJSON_IsObject(call.body)) return HttpError(call, 400, "a share is a JSON object");
    return EditState(call, 201, [&](cJSON* state, std::string&) {
        cJSON_AddItemToArray(ArrayOf(state, "shares"), cJSON_Duplicate(call.body, 1));
        return 0;
    });
}

HttpResponse PatchShare(Call& call) {
    if (!cJSON_IsObject(call.body)) return HttpError(call, 400, "PATCH takes a JSON merge patch (an object)");
    return EditState(call, 200, [&](cJSON* state, std::string& why) {
        cJSON* shares = ArrayOf(state, "shares");
        const int index = ShareIndex(call, shares, why);
        if (index < 0) return 404;
        MergePatch(cJSON_GetArrayItem(shares, index), call.body);
        return 0;
    });
}

HttpResponse DeleteShare(Call& call) {
    return EditState(call, 200, [&](cJSON* state, std::string& why) {
        cJSON* shares = ArrayOf(state, "shares");
        const int index = ShareIndex(call, shares, why);
        if (index < 0) return 404;
        cJSON_DeleteItemFromArray(shares, index);
        return 0;
    });
}

// The simulated time: {"set": SECONDS} or {"advance": SECONDS}; the reply gives the clock.
HttpResponse Clock(Call& call) {
    const cJSON* set = cJSON_GetObjectItemCaseSensitive(call.body, "set");
    const cJSON* advance = cJSON_GetObjectItemCaseSensitive(call.body, "advance");
    if (call.body != nullptr) {
        if ((set != nullptr) == (advance != nullptr) || !cJSON_IsNumber(set != nullptr ? set : advance) ||
            cJSON_GetArraySize(call.body) != 1)
            return HttpError(call, 400, "POST /_sim/clock takes {\"set\": SECONDS} or {\"advance\": SECONDS}");
        const double v = (set != nullptr ? set : advance)->valuedouble;
        const double next = set != nullptr ? v : static_cast<double>(call.sim.nowSeconds()) + v;
        if (next < 0 || next > 4102444800.0)  // up to 2100
            return HttpError(call, 400, "the clock stays between 1970 and 2100");
        call.sim.setClock(static_cast<long long>(next));
        call.sim.purgePulls();
    }
    return Json(200, Obj().num("clock", static_cast<double>(call.sim.nowSeconds())).release());
}

HttpResponse Snapshot(Call& call) {
    std::string why;
    if (!call.sim.saveState(why)) return HttpError(call, 400, why);
    return Json(200, Obj().boolean("ok", true).str("file", call.sim.options().stateFile).release());
}

// Named snapshots in memory: taken and restored in one call each, between a suite's tests.
HttpResponse TakeSnapshot(Call& call) {
    std::string why;
    if (!call.sim.takeSnapshot(call.params["name"], why)) return HttpError(call, 400, why);
    return Json(200, Obj().boolean("ok", true).str("name", call.params["name"]).release());
}

HttpResponse RestoreSnapshot(Call& call) {
    std::string why;
    if (!call.sim.restoreSnapshot(call.params["name"], why)) return HttpError(call, 404, why);
    return Json(200, Obj()
                         .boolean("ok", true)
                         .str("name", call.params["name"])
                         .num("clock", static_cast<double>(call.sim.nowSeconds()))
                         .release());
}

HttpResponse DropSnapshot(Call& call) {
    if (!call.sim.dropSnapshot(call.params["name"]))
        return HttpError(call, 404, "no snapshot \"" + call.params["name"] + "\"");
    return Done();
}

HttpResponse ListSnapshots(Call& call) { return HttpResponse::json(200, call.sim.snapshotsJson()); }

HttpResponse ListCalls(Call&) { return HttpResponse::json(200, CallsJson()); }

// One device's record, as the state holds it (by user name or serial number).
HttpResponse GetDevice(Call& call) {
    const cJSON* device = FindDevice(call.state, call.params["key"]);
    if (device == nullptr) device = FindDeviceBySn(call.state, call.params["key"]);
    if (device == nullptr) return HttpError(call, 404, "no device " + call.params["key"]);
    return HttpResponse::json(200, PrintJson(device));
}

HttpResponse Info(Call& call) {
    Obj o;
    o.str("url", call.sim.baseUrl())
        .num("seed", static_cast<double>(call.sim.options().seed))
        .str("fixture", call.sim.options().fixturePath)
        .num("clock", static_cast<double>(call.sim.nowSeconds()));
    if (!call.sim.options().profile.empty()) o.str("profile", call.sim.options().profile);
    if (!call.sim.options().stateFile.empty()) o.str("stateFile", call.sim.options().stateFile);
    if (!call.sim.stunHost().empty()) o.num("stun", call.sim.stunPort()).str("stunHost", call.sim.stunHost());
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
                {"POST", "/_sim/users/:key", Auth::None, AddRecord<kUsers>},
                {"PATCH", "/_sim/users/:key", Auth::None, PatchRecord<kUsers>},
                {"DELETE", "/_sim/users/:key", Auth::None, DeleteRecord<kUsers>},
                {"POST", "/_sim/devices/:key", Auth::None, AddRecord<kDevices>},
                {"PATCH", "/_sim/devices/:key", Auth::None, PatchRecord<kDevices>},
                {"DELETE", "/_sim/devices/:key", Auth::None, DeleteRecord<kDevices>},
                {"POST", "/_sim/orgs/:key", Auth::None, AddRecord<kOrgs>},
                {"PATCH", "/_sim/orgs/:key", Auth::None, PatchRecord<kOrgs>},
                {"DELETE", "/_sim/orgs/:key", Auth::None, DeleteRecord<kOrgs>},
                {"POST", "/_sim/shares", Auth::None, AddShare},
                {"PATCH", "/_sim/shares", Auth::None, PatchShare},
                {"DELETE", "/_sim/shares", Auth::None, DeleteShare},
                {"GET", "/_sim/clock", Auth::None, Clock},
                {"POST", "/_sim/clock", Auth::None, Clock},
                {"POST", "/_sim/snapshot", Auth::None, Snapshot},
                {"GET", "/_sim/snapshots", Auth::None, ListSnapshots},
                {"POST", "/_sim/snapshots/:name", Auth::None, TakeSnapshot},
                {"DELETE", "/_sim/snapshots/:name", Auth::None, DropSnapshot},
                {"POST", "/_sim/snapshots/:name/restore", Auth::None, RestoreSnapshot},
                {"GET", "/_sim/calls", Auth::None, ListCalls},
                {"GET", "/_sim/devices/:key", Auth::None, GetDevice},
            },
            {}};
}

}  // namespace cloudsim
