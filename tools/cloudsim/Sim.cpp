/*
 * Serves one connection of a simulated cloud against a JSON state kept in memory. serve() reads
 * the request, applies the admin guard, lets ServeDirect() take it, gathers the facts that fault
 * rules match and hands over to deliver(), which either plays a fault or calls dispatch() to pick
 * a route, authenticate and run the handler. m_mutex guards the state, the pull deadlines and the
 * guard settings; dispatch() holds it through the handler, so state methods that take no lock rely
 * on their caller's. The constructor loads no state: loadFixture() or loadStateFile() has to
 * supply it before requests arrive. Time and tokens come from a stored clock and a seeded
 * generator, which keeps runs repeatable.
 */
#include "Sim.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "Calls.h"
#include "Console.h"
#include "DeviceServices.h"
#include "HttpText.h"
#include "Media.h"
#include "StateCheck.h"

namespace cloudsim {

using netserve::EqualsNoCase;

namespace {

// Longest hold of a Silence fault whose rule gives no positive time; a rule's own time is used as
// it is, even when longer.
constexpr int kSilenceMaxMs = 60000;

// Starting at 1 skips the leading slash: "/v2/s" gives "v2" and "s". A trailing slash counts, as
// "/v2/" gives "v2" and an empty segment.
std::vector<std::string> Segments(const std::string& path) { return SplitAll(path, '/', 1); }

// Matches a raw path against a pattern; the parameters come out percent-decoded.
bool MatchPattern(const std::string& pattern, const std::string& path, std::map<std::string, std::string>& params) {
    const std::vector<std::string> want = Segments(pattern);
    const std::vector<std::string> have = Segments(path);
    // A failed match can leave some parameters behind, so callers may read them only after true.
    params.clear();
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] == "*") {
            std::string rest;
            for (size_t j = i; j < have.size(); ++j) rest += (j == i ? "" : "/") + have[j];
            params["*"] = rest;
            return true;
        }
        if (i >= have.size()) return false;
        if (!want[i].empty() && want[i][0] == ':') {
            std::string value;
            // The path was split before decoding, so an encoded slash stays inside its parameter.
            // An empty value is no match: "/v4/m/" does not reach "/v4/m/:name".
            if (!PercentDecode(have[i], value) || value.empty()) return false;
            params[want[i].substr(1)] = value;
        } else if (want[i] != have[i]) {
            return false;
        }
    }
    // A path shorter than the pattern has failed in the loop; this turns away a longer one.
    return want.size() == have.size();
}

// Reads the result code back out of a reply body for the journal; -1 stands for a body that is not
// JSON or has no numeric "result".
int ResultOf(const std::string& body) {
    std::string why;
    JsonPtr root = ParseJson(body, why);
    if (!root || !cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(root.get(), "result"))) return -1;
    return static_cast<int>(Int(root.get(), "result"));
}

}  // namespace

HttpResponse Ok(Call& call, cJSON* data, cJSON* extra) {
    call.result = 0;
    return HttpResponse::json(200, Envelope(0, data, extra));
}

// A refusal by the cloud's own rules still travels as HTTP 200, with the code in the envelope.
// HttpError() is for requests that fail at the HTTP level and always carries kResultFail.
HttpResponse Refuse(Call& call, int result, const std::string& why) {
    call.result = result;
    call.error = why;
    return HttpResponse::json(200, Envelope(result, nullptr, Obj().str("error", why).release()));
}

HttpResponse HttpError(Call& call, int status, const std::string& why) {
    call.result = kResultFail;
    call.error = why;
    return HttpResponse::json(status, Envelope(kResultFail, nullptr, Obj().str("error", why).release()));
}

cJSON* Users(cJSON* state) { return ArrayOf(state, "users"); }
cJSON* NoAccountUsers(cJSON* state) { return ArrayOf(state, "noAccountUsers"); }
cJSON* Devices(cJSON* state) { return ArrayOf(state, "devices"); }

// At least one second: purgePulls() drops a pull whose deadline equals the current time, so a
// timeout of 0 would end each pull as soon as it was made.
long long PullTimeout(const cJSON* state) { return std::max(1LL, Int(state, "pullTimeout", 60)); }

// Returns the first match, or null. The item still belongs to the array, so the pointer dies when
// the item is deleted or the state is replaced. An item without the key is passed over, even when
// an empty value is sought.
cJSON* FindByText(cJSON* array, const char* key, const std::string& value) {
    cJSON* item = nullptr;
    cJSON_ArrayForEach(item, array) {
        if (Has(item, key) && Text(item, key) == value) return item;
    }
    return nullptr;
}

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string Join(const std::vector<std::string>& items, char sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += sep;
        out += items[i];
    }
    return out;
}

// Drops empty pieces: "a;;b;" gives "a" and "b". Use SplitAll() where positions matter.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, sep)) {
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

std::vector<std::string> SplitAll(const std::string& text, char sep, size_t from) {
    std::vector<std::string> out;
    size_t pos = from;
    // "<=" lets a trailing separator yield its last empty piece: "a;" gives "a" and "", and an
    // empty text read from 0 gives one empty piece. A start beyond the end gives none.
    while (pos <= text.size()) {
        size_t end = text.find(sep, pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

Sim::Sim(SimOptions options) : m_options(std::move(options)), m_services(new DeviceServices(m_options.listenHost)) {
    // The order counts where patterns overlap: dispatch() takes the first route that fits both
    // path and method, and runCommand() the first command that fits.
    for (Family (*family)() : {AccountFamily, DeviceFamily, OrgFamily, ChannelFamily, ShareFamily, ShareRecordFamily,
                               ChannelShareFamily, LiveFamily, VideoFamily, NatFamily}) {
        Family f = family();
        m_routes.insert(m_routes.end(), f.routes.begin(), f.routes.end());
        m_commands.insert(m_commands.end(), f.commands.begin(), f.commands.end());
    }
    // The command endpoints: the handler is chosen by the body's "t" or "st".
    m_routes.push_back({"POST", "/v2/s", Auth::None, nullptr});
    // A null handler makes dispatch() call runCommand(), which authenticates as the chosen command
    // asks, so the Auth::None here is not consulted. factsOf() recognises the command endpoints by
    // the null handler too.
    m_routes.push_back({"POST", "/v4/s", Auth::None, nullptr});
    m_adminRoutes = AdminFamily().routes;
    m_guard.listenHost = m_options.listenHost;
    m_guard.allowedHosts = m_options.allowedHosts;
    reseed();
}

Sim::~Sim() = default;

void Sim::setBaseUrl(const std::string& url) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_baseUrl = url;
    m_guard.scheme = url.substr(0, url.find("://"));
    m_guard.port = static_cast<uint16_t>(std::atoi(url.c_str() + url.rfind(':') + 1));
}

// Returns the token stream to its start, so the same requests in the same order draw the same
// tokens again.
void Sim::reseed() {
    m_rng.seed(m_options.seed);
    // The fault draws have their own stream, so adding a rule does not shift the tokens.
    m_faults.reseed(m_options.seed ^ 0x9e3779b97f4a7c15ull);
}

bool Sim::loadFixture(std::string& why) {
    std::ifstream in(m_options.fixturePath, std::ios::binary);
    if (!in) {
        why = "cannot read fixture " + m_options.fixturePath;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    JsonPtr doc = ParseJson(text.str(), why);
    if (!doc) {
        why = "fixture " + m_options.fixturePath + ": " + why;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!replaceState(doc.get(), why)) {
        why = "fixture " + m_options.fixturePath + ": " + why;
        return false;
    }
    // A separate copy, so that what handlers change in the state later does not reach the document
    // resetToFixture() goes back to.
    m_fixture = CloneJson(m_state.get());
    return true;
}

bool Sim::openJournal(std::string& why) {
    if (m_options.journalPath.empty()) return true;
    return m_journal.openFile(m_options.journalPath, why);
}

// The caller holds m_mutex. The document is copied and checked first, so a failure leaves the
// present state untouched and `doc` stays the caller's. On success the old tree is freed, and with
// it every pointer into it.
bool Sim::replaceState(const cJSON* doc, std::string& why) {
    JsonPtr copy = CloneJson(doc);
    if (!copy || !CheckState(copy.get(), why)) return false;
    m_state = std::move(copy);
    // State and clock must both be in place before the loop below, because keepPull() adds the
    // state's timeout to the clock: 1000 and 60 give a deadline of 1060.
    m_clockBase = Int(m_state.get(), "clock", kDefaultClock);
    // Pulls already running keep their time; new ones live one timeout from now.
    std::map<std::string, long long> previous;
    // Emptying the map first lets the deadlines of pulls that the new state lacks fall away.
    previous.swap(m_pullDeadlines);
    const cJSON* pull = nullptr;
    cJSON_ArrayForEach(pull, ArrayOf(m_state.get(), "pulls")) {
        const std::string id = Text(pull, "requestId");
        const auto it = previous.find(id);
        if (it != previous.end()) {
            m_pullDeadlines[id] = it->second;
        } else {
            keepPull(id);
        }
    }
    // The services are given the new tree, since the one they were last started with is gone.
    m_services->restart(m_state.get());
    return true;
}

// The profile goes last because it adds fault rules and may mark devices offline; applied earlier,
// both would be wiped by the state change and the clear. Snapshots and journal are left as they
// are.
void Sim::resetToFixture() {
    std::string why;
    if (m_fixture) replaceState(m_fixture.get(), why);
    reseed();
    m_faults.clear();
    applyProfile(why);
}

// Adds its rules to those already set, so a second call without clearing the faults would double
// them. An empty profile succeeds and changes nothing.
bool Sim::applyProfile(std::string& why) {
    if (m_options.profile.empty()) return true;
    std::vector<FaultRule> rules;
    bool offline = false;
    if (!ProfileRules(m_options.profile, rules, offline, why)) return false;
    for (const FaultRule& rule : rules) m_faults.add(rule);
    cJSON* device = nullptr;
    cJSON_ArrayForEach(device, Devices(m_state.get())) {
        // Written into the state itself, so snapshots and state files made later carry it.
        if (offline) SetFlag(device, "online", false);
    }
    return true;
}

bool Sim::loadStateFile(std::string& why) {
    if (m_options.stateFile.empty()) return true;
    std::ifstream in(m_options.stateFile, std::ios::binary);
    if (!in) return true;  // the first run starts from the fixture
    std::stringstream text;
    text << in.rdbuf();
    JsonPtr doc = ParseJson(text.str(), why);
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_fixture is not touched, so a later reset returns to the fixture and not to this file.
    if (!doc || !replaceState(doc.get(), why)) {
        why = "state file " + m_options.stateFile + ": " + why;
        return false;
    }
    return true;
}

// Writes the whole text to a side file and then renames it over the real one, so a write that
// fails halfway leaves the previous state file intact. It takes no lock; the caller must keep the
// state still.
bool Sim::saveState(std::string& why) {
    if (m_options.stateFile.empty()) {
        why = "no state file: start the simulator with --state-file FILE";
        return false;
    }
    char* text = cJSON_Print(m_state.get());
    const std::string temp = m_options.stateFile + ".tmp";
    std::FILE* f = text != nullptr ? std::fopen(temp.c_str(), "wb") : nullptr;
    bool ok = f != nullptr && std::fputs(text, f) >= 0 && std::fputc('\n', f) != EOF;
    // Buffered bytes may fail to reach the disk only on closing, so the result of fclose counts.
    // `ok` stands last so that the file is closed even after a failed write.
    ok = f != nullptr && std::fclose(f) == 0 && ok;
    cJSON_free(text);
    if (!ok || std::rename(temp.c_str(), m_options.stateFile.c_str()) != 0) {
        why = "cannot write " + m_options.stateFile + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

namespace {

bool SnapshotName(const std::string& name, std::string& why) {
    bool ok = !name.empty() && name.size() <= 64;
    // The unsigned type matters: isalnum is undefined for negative values, which bytes above 127
    // can be in a plain char. The name is used as a path segment in "/_sim/snapshots/NAME", and
    // "before-login_1" passes while "a b" does not.
    for (unsigned char c : name) ok = ok && (std::isalnum(c) || c == '-' || c == '_' || c == '.');
    if (!ok) why = "a snapshot's name is 1 to 64 letters, digits, '-', '_' or '.', got \"" + name + "\"";
    return ok;
}

}  // namespace

bool Sim::takeSnapshot(const std::string& name, std::string& why) {
    if (!SnapshotName(name, why)) return false;
    // Taking a snapshot under an existing name overwrites it and needs no free place, so the limit
    // holds for new names only.
    if (m_snapshots.count(name) == 0 && m_snapshots.size() >= kMaxSnapshots) {
        why = "at most " + std::to_string(kMaxSnapshots) + " snapshots: DELETE /_sim/snapshots/NAME one first";
        return false;
    }
    Snapshot& s = m_snapshots[name];
    s.state = CloneJson(m_state.get());
    s.pullDeadlines = m_pullDeadlines;
    s.faults = m_faults.save();
    s.rng = m_rng;
    s.journalNext = m_journal.nextSeq();
    return true;
}

bool Sim::restoreSnapshot(const std::string& name, std::string& why) {
    const auto it = m_snapshots.find(name);
    if (it == m_snapshots.end()) {
        why = "no snapshot \"" + name + "\" (POST /_sim/snapshots/" + name + " takes one)";
        return false;
    }
    const Snapshot& s = it->second;
    if (!replaceState(s.state.get(), why)) return false;
    // Must follow replaceState(), which works out deadlines from the pulls running now and would
    // overwrite the saved ones. The snapshot stays in the map and can be restored again.
    m_pullDeadlines = s.pullDeadlines;
    m_faults.restore(s.faults);
    m_rng = s.rng;
    m_journal.forgetFrom(s.journalNext);
    return true;
}

bool Sim::dropSnapshot(const std::string& name) { return m_snapshots.erase(name) != 0; }

std::string Sim::snapshotsJson() const {
    JsonPtr list(cJSON_CreateArray());
    for (const auto& s : m_snapshots) {
        cJSON_AddItemToArray(list.get(),
                             Obj()
                                 .str("name", s.first)
                                 .num("clock", static_cast<double>(Int(s.second.state.get(), "clock", kDefaultClock)))
                                 .num("journalSeq", static_cast<double>(s.second.journalNext))
                                 .release());
    }
    return PrintJson(list.get());
}

void Sim::setStun(const std::string& host, uint16_t port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stunHost = host;
    m_stunPort = port;
}

// The clock is kept twice: m_clockBase for reading, "clock" in the state so that snapshots and
// saved files carry it. Deadlines do not move along: going from 1000 to 1100 makes a pull due at
// 1060 expire at the next purge.
void Sim::setClock(long long seconds) {
    m_clockBase = seconds;
    SetInt(m_state.get(), "clock", seconds);
}

// Each digit uses one draw of the shared generator, so a change in the number of digits shifts all
// tokens that follow.
std::string Sim::token(const std::string& prefix, size_t digits) {
    static const char* const kHex = "0123456789abcdef";
    std::string out = prefix;
    for (size_t i = 0; i < digits; ++i) out += kHex[m_rng() & 15];
    return out;
}

long long Sim::nowSeconds() const { return m_clockBase; }

long long Sim::pullTimeout() const { return PullTimeout(m_state.get()); }

// Starts or renews a pull's deadline. A pull added to the state without this call is removed by
// the next purgePulls().
void Sim::keepPull(const std::string& requestId) { m_pullDeadlines[requestId] = nowSeconds() + pullTimeout(); }

void Sim::purgePulls() {
    const long long now = nowSeconds();
    cJSON* pulls = ArrayOf(m_state.get(), "pulls");
    // Goes from back to front, so a deletion does not shift the entries still to be visited.
    for (int i = cJSON_GetArraySize(pulls) - 1; i >= 0; --i) {
        const std::string id = Text(cJSON_GetArrayItem(pulls, i), "requestId");
        auto it = m_pullDeadlines.find(id);
        // A pull due at 1060 is kept at 1059 and dropped at 1060; one with no deadline is dropped
        // as well.
        if (it != m_pullDeadlines.end() && it->second > now) continue;
        cJSON_DeleteItemFromArray(pulls, i);
        if (it != m_pullDeadlines.end()) m_pullDeadlines.erase(it);
    }
}

// A name found among the users is decided there: a wrong password or an expired record does not
// fall through to the no-account users. The record returned still belongs to the state.
cJSON* Sim::account(const std::string& user, const std::string& password) {
    cJSON* record = FindByText(Users(m_state.get()), "name", user);
    if (record != nullptr) {
        if (Flag(record, "expired")) return nullptr;
        const std::string plain = Text(record, "password");
        const std::string form = Text(record, "passwordForm", "any");
        if (form != "digest" && password == plain) return record;
        // The digest covers at most the first 63 bytes of the password. The form "any" accepts
        // text and digest, "plain" the text only, "digest" the digest only.
        if (form != "plain" && password == Md5Hex(plain.substr(0, 63))) return record;
        return nullptr;
    }
    record = FindByText(NoAccountUsers(m_state.get()), "name", user);
    if (record != nullptr && !Flag(record, "expired") && Text(record, "password") == password) return record;
    return nullptr;
}

// `refusal` is filled only when false is returned, and the call's user only on success. Basic
// failures answer with HTTP 401, body credentials with HTTP 200 and a result code, as command
// clients look for it in the envelope.
bool Sim::authenticate(Call& call, Auth auth, HttpResponse& refusal) {
    if (auth == Auth::None) return true;
    std::string user;
    std::string password;
    if (auth == Auth::Basic) {
        if (!call.req.basicAuth(user, password)) {
            call.result = kResultUserPwd;
            call.error = "no Basic credentials";
            refusal =
                HttpResponse::json(401, Envelope(kResultUserPwd, nullptr, Obj().str("error", call.error).release()));
            return false;
        }
    } else {
        user = Text(call.body, "u");
        password = Text(call.body, "p");
    }
    call.user = account(user, password);
    if (call.user == nullptr) {
        const std::string why = "user name and password do not match (or the credentials expired): " + user;
        if (auth == Auth::Basic) {
            call.result = kResultUserPwd;
            call.error = why;
            refusal = HttpResponse::json(401, Envelope(kResultUserPwd, nullptr, Obj().str("error", why).release()));
        } else {
            refusal = Refuse(call, kResultUserPwd, why);
        }
        return false;
    }
    call.userName = user;
    return true;
}

HttpResponse Sim::runCommand(Call& call, const std::string& endpoint) {
    if (!cJSON_IsObject(call.body)) return HttpError(call, 400, "an account command is a JSON object body");
    for (const Command& c : m_commands) {
        if (endpoint != c.endpoint || !Has(call.body, c.key) || Text(call.body, c.key) != c.type) continue;
        // "st" also names the share targets of some "t" commands: "t" decides when present.
        if (std::string(c.key) == "st" && Has(call.body, "t")) continue;
        // Set before authentication, so that a refused login is still journalled under its
        // command.
        call.command = c.type;
        HttpResponse refusal;
        if (!authenticate(call, c.auth, refusal)) return refusal;
        return c.handler(call);
    }
    const std::string type = Has(call.body, "t") ? Text(call.body, "t") : Text(call.body, "st");
    call.command = type;
    return HttpError(call, 404, "unknown command \"" + type + "\" at " + endpoint);
}

HttpResponse Sim::dispatch(const HttpRequest& req, JournalEntry& entry) {
    const bool admin = req.path.compare(0, 6, "/_sim/") == 0 || req.path == "/_sim";
    const std::vector<Route>& table = admin ? m_adminRoutes : m_routes;
    Call call{req, *this, nullptr, {}, {}, nullptr, nullptr, "", "", -1, ""};
    HttpResponse response;
    const Route* route = nullptr;
    bool pathKnown = false;
    for (const Route& r : table) {
        std::map<std::string, std::string> params;
        if (!MatchPattern(r.pattern, req.path, params)) continue;
        // The search goes on after a wrong method, since a later route may have the same path with
        // the right one. Only when none does is the answer 405 and not 404.
        pathKnown = true;
        if (req.method != r.method) continue;
        route = &r;
        call.params = std::move(params);
        break;
    }
    JsonPtr body;
    if (route == nullptr && pathKnown) {
        response = HttpError(call, 405, "method " + req.method + " not allowed on " + req.path);
    } else if (route == nullptr) {
        response = HttpError(call, 404, "no route for " + req.method + " " + req.path);
    } else {
        std::string why;
        if (!req.body.empty()) body = ParseJson(req.body, why);
        if (!req.body.empty() && !body) {
            response = HttpError(call, 400, "malformed JSON body: " + why);
        } else {
            call.body = body.get();
            call.query = req.queryParams();
            // Taken after parsing, so a large body does not hold up other requests, and kept until
            // the handler is done, as call.state and call.user point into the shared tree.
            std::lock_guard<std::mutex> lock(m_mutex);
            call.state = m_state.get();
            // Runs before the handler so that it does not see pulls that have expired.
            purgePulls();
            try {
                HttpResponse refusal;
                if (route->handler == nullptr) {
                    response = runCommand(call, route->pattern);
                } else if (!authenticate(call, route->auth, refusal)) {
                    response = refusal;
                } else {
                    response = route->handler(call);
                }
                if (m_media != nullptr) {
                    purgePulls();  // a clock moved on ends pulls at once
                    // Reads m_state afresh instead of call.state, which would be a freed tree if
                    // the handler had replaced the state.
                    m_media->follow(m_state.get());
                }
            } catch (const std::exception& e) {
                // Turns an exception into a reply; changes the handler made to the state before it
                // threw are not rolled back.
                response = HttpError(call, 500, std::string("simulator fault: ") + e.what());
            }
        }
    }
    entry.command = call.command;
    // The call starts with -1, meaning that no helper such as Ok() or Refuse() set a result; then
    // the code is read from the reply body.
    entry.result = call.result >= 0 ? call.result : ResultOf(response.body);
    entry.error = call.error;
    return response;
}

// Journals the request once: just before the reply's bytes go out, so a client that reads the
// journal after its reply finds the line, and lines keep the order the replies were sent in.
void Sim::record(Delivery& d) {
    if (d.recorded) return;
    d.recorded = true;
    // Counts from the start of serve(), so reading the request and an injected delay are included,
    // but sending the reply is not.
    d.entry.ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - d.started).count();
    // The journal is what the cloud was asked: admin requests appear only when refused.
    const bool admin = d.entry.path.compare(0, 6, "/_sim/") == 0;
    if (!admin || d.entry.status >= 400) m_journal.add(d.entry);
}

void Sim::reply(Connection& conn, Delivery& d, const HttpResponse& r) {
    // The status must be set before record(), which uses it to decide whether an admin request is
    // journalled.
    d.entry.status = r.status;
    record(d);
    conn.writeAll(r.wire());
}

void Sim::deliver(Connection& conn, const HttpRequest& req, const FaultRule* fault, Delivery& d) {
    JournalEntry& entry = d.entry;
    if (fault == nullptr) {
        reply(conn, d, dispatch(req, entry));
        return;
    }
    entry.fault = FaultName(fault->kind);
    switch (fault->kind) {
        case FaultKind::Reset:
            record(d);
            conn.resetOnClose();
            return;
        case FaultKind::Silence:
            // Sends nothing and does not run the handler; the journal line is left to the last
            // record() in serve().
            conn.waitForPeerClose(fault->ms > 0 ? fault->ms : kSilenceMaxMs);
            return;
        case FaultKind::Status:
            entry.result = fault->result;
            reply(conn, d,
                  HttpResponse::json(fault->status, Envelope(fault->result, nullptr,
                                                             Obj().str("error", "injected status fault").release())));
            return;
        case FaultKind::Result:
            entry.result = fault->result;
            reply(conn, d, HttpResponse::json(200, Envelope(fault->result)));
            return;
        case FaultKind::Reply: {
            HttpResponse r = HttpResponse::json(fault->status, fault->body);
            if (!fault->bodyIsJson) r.contentType = "text/plain; charset=utf-8";
            // A rule shapes what a client reads; a page it serves runs in no origin, never
            // in the simulator's (where it could read the admin API).
            for (const auto& h : kReplyFaultHeaders) r.headers.emplace_back(h[0], h[1]);
            for (const auto& h : fault->headers) {
                // The rule's content type replaces the reply's own, where adding it to the list
                // would send the header twice.
                if (EqualsNoCase(h.first, "Content-Type")) {
                    r.contentType = h.second;
                } else {
                    r.headers.push_back(h);
                }
            }
            entry.result = fault->bodyIsJson ? ResultOf(fault->body) : -1;
            reply(conn, d, r);
            return;
        }
        case FaultKind::Garbage: {
            HttpResponse r = HttpResponse::text(200, "<html><body>502 upstream garbage</body></html>");
            r.contentType = "text/html";
            reply(conn, d, r);
            return;
        }
        case FaultKind::CloseAfterHeaders: {
            HttpResponse r = HttpResponse::json(200, Envelope(0));
            // Set by hand because the reply does not go through reply(): only the head is sent and
            // the body held back. The handler has not run, so the state is unchanged.
            entry.status = 200;
            record(d);
            conn.writeAll(r.head());
            return;
        }
        case FaultKind::Delay:
            // Waits before dispatching and without m_mutex, so other requests go on meanwhile and
            // the handler sees the state as it is after the delay. If the client leaves, the
            // handler does not run.
            if (!conn.sleepMs(fault->ms)) {
                entry.error = "the client left during the delay";
                return;
            }
            reply(conn, d, dispatch(req, entry));
            return;
        case FaultKind::Trickle: {
            HttpResponse r = dispatch(req, entry);
            entry.status = r.status;
            record(d);
            const std::string wire = r.wire();
            for (size_t i = 0; i < wire.size(); ++i) {
                // The handler has finished by now; only the sending is slow, one byte per pause
                // and none after the last. A reply of 200 bytes at 10 ms takes about two seconds.
                if (!conn.writeAll(wire.substr(i, 1)) || (i + 1 < wire.size() && !conn.sleepMs(fault->ms))) return;
            }
            return;
        }
        case FaultKind::Truncate: {
            HttpResponse r = dispatch(req, entry);
            entry.status = r.status;
            record(d);
            // The whole head goes out, then half the body rounded down, 50 bytes of 101. The
            // handler's changes to the state stand.
            conn.writeAll(r.head() + r.body.substr(0, r.body.size() / 2));
            return;
        }
    }
}

namespace {

// Every text of a JSON body, up to a bound.
void CollectTexts(const cJSON* item, std::set<std::string>& out) {
    constexpr size_t kMaxNames = 256;
    // Nested calls fill the same set, so the bound is on the total, including the path names
    // factsOf() put in first. Only string values are taken, not keys.
    for (const cJSON* m = item != nullptr ? item->child : nullptr; m != nullptr && out.size() < kMaxNames;
         m = m->next) {
        if (cJSON_IsString(m)) out.insert(m->valuestring);
        if (cJSON_IsObject(m) || cJSON_IsArray(m)) CollectTexts(m, out);
    }
}

}  // namespace

// What fault rules match: the command and account a request names, and the devices it names
// by user name or serial number anywhere in its path or body (each known device by both).
RequestFacts Sim::factsOf(const HttpRequest& req, const cJSON* body) {
    RequestFacts f{req.method, req.path, req.query, "", "", {}, {}};
    bool commandEndpoint = false;
    for (const Route& r : m_routes)
        commandEndpoint = commandEndpoint || (r.handler == nullptr && req.path == r.pattern);
    if (cJSON_IsObject(body)) {
        if (commandEndpoint) f.command = Has(body, "t") ? Text(body, "t") : Text(body, "st");
        f.user = Text(body, "u");
    }
    std::string password;
    // The body's "u" goes first; Basic credentials are asked for only when it is empty. The
    // password is not checked here.
    if (f.user.empty()) req.basicAuth(f.user, password);
    for (const std::string& segment : Segments(req.path)) {
        std::string decoded;
        if (PercentDecode(segment, decoded) && !decoded.empty()) f.names.insert(decoded);
    }
    CollectTexts(body, f.names);
    f.calls = CallsOf(req.method, req.path, f.command, body);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Collected apart, because adding to the set while walking it could make the loop visit the
    // additions. With a device named "cam1" and serial "SN1", a request for "SN1" also meets a
    // rule for "cam1".
    std::set<std::string> aliases;
    for (const std::string& name : f.names) {
        const cJSON* device = FindByText(Devices(m_state.get()), "name", name);
        if (device == nullptr) device = FindByText(Devices(m_state.get()), "sn", name);
        if (device == nullptr) continue;
        aliases.insert(Text(device, "name"));
        aliases.insert(Text(device, "sn"));
    }
    f.names.insert(aliases.begin(), aliases.end());
    return f;
}

void Sim::serve(Connection& conn) {
    // After a refusal the client may still be sending: what it sends is read and dropped for
    // a while, so the reply is not lost to a reset.
    constexpr int kDrainMs = 2000;
    constexpr size_t kDrainBytes = 8 * 1024 * 1024;
    HttpRequest req;
    std::string why;
    Delivery d;
    d.started = std::chrono::steady_clock::now();
    const ReadResult read = ReadRequest(conn, req, why, m_options.headTimeoutMs);
    // No request came, so there is nothing to answer or journal.
    if (read == ReadResult::Closed) return;
    d.entry.method = req.method;
    d.entry.path = req.path;
    d.entry.query = req.query;
    d.entry.body = req.body;
    if (read != ReadResult::Ok) {
        const int status = read == ReadResult::TooLarge ? 413 : read == ReadResult::Timeout ? 408 : 400;
        d.entry.result = kResultFail;
        d.entry.error = why;
        reply(conn, d, HttpResponse::json(status, Envelope(kResultFail, nullptr, Obj().str("error", why).release())));
        conn.drainAfterReply(kDrainMs, kDrainBytes);
        return;
    }
    if (IsGuardedPath(req.path)) {
        int status = 0;
        {
            // setBaseUrl() writes the guard under the same lock. The block ends before the reply
            // is sent, so a slow client does not keep the lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            status = CheckGuard(req, m_guard, d.entry.error);
        }
        if (status != 0) {
            d.entry.result = kResultFail;
            reply(conn, d,
                  HttpResponse::json(status,
                                     Envelope(kResultFail, nullptr, Obj().str("error", d.entry.error).release())));
            return;
        }
    }
    // What ServeDirect() takes is finished here: it meets no fault rule and gets no journal line
    // from this function.
    if (ServeDirect(conn, req, *this)) return;
    std::string ignored;
    // A parse error is dropped here because dispatch() parses the body again and answers 400; the
    // facts then simply lack what the body would have named.
    const JsonPtr body = req.body.empty() ? nullptr : ParseJson(req.body, ignored);
    const RequestFacts facts = factsOf(req, body.get());
    d.entry.user = facts.user;
    d.entry.command = facts.command;  // also when a fault keeps the handler from running
    FaultRule rule;
    const bool admin = IsGuardedPath(req.path);
    // Admin requests are exempt, so a rule that breaks every cloud request cannot block the calls
    // that manage the rules.
    const bool faulty = !admin && m_faults.pick(facts, rule);
    deliver(conn, req, faulty ? &rule : nullptr, d);
    record(d);  // replies cut short or never sent
}

}  // namespace cloudsim
