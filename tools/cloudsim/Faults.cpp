#include "Faults.h"

#include <fnmatch.h>

#include "Calls.h"
#include "HttpText.h"
#include "Json.h"

namespace cloudsim {

using netserve::EqualsNoCase;

namespace {

struct KindName {
    FaultKind kind;
    const char* name;
};

const KindName kKinds[] = {
    {FaultKind::Delay, "delay"},       {FaultKind::Trickle, "trickle"},
    {FaultKind::Status, "status"},     {FaultKind::Result, "result"},
    {FaultKind::Reset, "reset"},       {FaultKind::CloseAfterHeaders, "close-after-headers"},
    {FaultKind::Truncate, "truncate"}, {FaultKind::Garbage, "garbage"},
    {FaultKind::Silence, "silence"},   {FaultKind::Reply, "reply"},
};

bool IsGlob(const std::string& route) { return route.find_first_of("*?[") != std::string::npos; }

bool TextMember(const cJSON* obj, const char* key, std::string& out, std::string& why) {
    const cJSON* m = cJSON_GetObjectItemCaseSensitive(obj, key);
    if (m == nullptr) return true;
    if (!cJSON_IsString(m) || m->valuestring[0] == '\0') {
        why = std::string("\"") + key + "\" must be a non-empty text";
        return false;
    }
    out = m->valuestring;
    return true;
}

bool IsToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (c <= 32 || c >= 127 || c == ':') return false;
    }
    return true;
}

// The reply fault's "headers" (an object of texts) and "body" (a text as it is, any other
// JSON value printed).
bool ParseReply(const cJSON* obj, FaultRule& rule, std::string& why) {
    const cJSON* headers = cJSON_GetObjectItemCaseSensitive(obj, "headers");
    if (headers != nullptr && !cJSON_IsObject(headers)) {
        why = "\"headers\" must be an object of texts";
        return false;
    }
    for (const cJSON* h = headers != nullptr ? headers->child : nullptr; h != nullptr; h = h->next) {
        const std::string name = h->string;
        if (!IsToken(name) || !cJSON_IsString(h) ||
            std::string(h->valuestring).find_first_of("\r\n") != std::string::npos) {
            why = "header \"" + name + "\" must be a token with a text value on one line";
            return false;
        }
        for (const char* framing : {"Content-Length", "Transfer-Encoding", "Connection"}) {
            if (EqualsNoCase(name, framing)) {
                why = "header \"" + name + "\" is set by the simulator (use truncate or close-after-headers)";
                return false;
            }
        }
        for (const auto& fixed : kReplyFaultHeaders) {
            if (EqualsNoCase(name, fixed[0])) {
                why = "header \"" + name + "\" is set by the simulator (\"" + fixed[1] + "\" on every reply fault)";
                return false;
            }
        }
        rule.headers.emplace_back(name, h->valuestring);
    }
    const cJSON* body = cJSON_GetObjectItemCaseSensitive(obj, "body");
    if (cJSON_IsString(body)) {
        rule.body = body->valuestring;
    } else if (body != nullptr) {
        rule.body = PrintJson(body);
        rule.bodyIsJson = true;
    }
    return true;
}

// An absent member counts as success and leaves out as it was, which is how the caller's defaults
// survive. Both bounds are inclusive.
bool NumberMember(const cJSON* obj, const char* key, double lo, double hi, double& out, std::string& why) {
    const cJSON* m = cJSON_GetObjectItemCaseSensitive(obj, key);
    if (m == nullptr) return true;
    if (!cJSON_IsNumber(m) || m->valuedouble < lo || m->valuedouble > hi) {
        why = std::string("\"") + key + "\" must be a number from " + std::to_string(static_cast<long long>(lo)) +
              " to " + std::to_string(static_cast<long long>(hi));
        return false;
    }
    out = m->valuedouble;
    return true;
}

}  // namespace

bool PathMatches(const std::string& pattern, const std::string& path) {
    if (IsGlob(pattern)) return ::fnmatch(pattern.c_str(), path.c_str(), 0) == 0;
    return path.compare(0, pattern.size(), pattern) == 0;
}

const char* FaultName(FaultKind kind) {
    for (const auto& k : kKinds) {
        if (k.kind == kind) return k.name;
    }
    return "?";
}

bool Faults::ParseRule(const cJSON* obj, FaultRule& rule, std::string& why) {
    if (!cJSON_IsObject(obj)) {
        why = "a fault rule is a JSON object";
        return false;
    }
    static const char* const kKnown[] = {"route",       "method",  "command", "user",   "device", "query",
                                         "call",        "fault",   "ms",      "status", "result", "count",
                                         "probability", "headers", "body",    "jitter"};
    for (const cJSON* m = obj->child; m != nullptr; m = m->next) {
        bool known = false;
        for (const char* k : kKnown) known = known || std::string(k) == m->string;
        if (!known) {
            why = std::string("unknown member \"") + m->string + "\" in a fault rule";
            return false;
        }
    }
    const cJSON* route = cJSON_GetObjectItemCaseSensitive(obj, "route");
    if (route != nullptr && (!cJSON_IsString(route) || route->valuestring[0] != '/')) {
        why = "\"route\" must be a text starting with \"/\" (a path prefix or a glob)";
        return false;
    }
    if (route != nullptr) rule.route = route->valuestring;
    if (!TextMember(obj, "command", rule.command, why) || !TextMember(obj, "user", rule.user, why) ||
        !TextMember(obj, "device", rule.device, why) || !TextMember(obj, "query", rule.query, why) ||
        !TextMember(obj, "call", rule.call, why))
        return false;
    if (!rule.call.empty() && !KnownCall(rule.call, why)) return false;
    if (route == nullptr && rule.command.empty() && rule.user.empty() && rule.device.empty() && rule.query.empty() &&
        rule.call.empty()) {
        why = "a rule needs \"route\", \"call\" or one of \"command\", \"user\", \"device\", \"query\"";
        return false;
    }
    const cJSON* method = cJSON_GetObjectItemCaseSensitive(obj, "method");
    if (method != nullptr) {
        if (!cJSON_IsString(method)) {
            why = "\"method\" must be a text such as \"GET\"";
            return false;
        }
        rule.method = method->valuestring;
    }
    const cJSON* fault = cJSON_GetObjectItemCaseSensitive(obj, "fault");
    bool found = false;
    if (cJSON_IsString(fault)) {
        for (const auto& k : kKinds) {
            if (std::string(k.name) == fault->valuestring) {
                rule.kind = k.kind;
                found = true;
            }
        }
    }
    if (!found) {
        why =
            "\"fault\" must be one of delay, trickle, status, result, reset, close-after-headers, truncate, "
            "garbage, silence, reply";
        return false;
    }
    if ((Has(obj, "headers") || Has(obj, "body")) && rule.kind != FaultKind::Reply) {
        why = "\"headers\" and \"body\" belong to the reply fault";
        return false;
    }
    if (rule.kind == FaultKind::Reply && !ParseReply(obj, rule, why)) return false;
    double ms = 0, jitter = 0, status = rule.kind == FaultKind::Reply ? 200 : 500, result = 1, count = -1,
           probability = 1;
    if (Has(obj, "jitter") && rule.kind != FaultKind::Delay && rule.kind != FaultKind::Trickle) {
        why = "\"jitter\" belongs to the delay and trickle faults";
        return false;
    }
    if (!NumberMember(obj, "ms", 0, 600000, ms, why) || !NumberMember(obj, "jitter", 0, 600000, jitter, why) ||
        !NumberMember(obj, "status", 100, 599, status, why) ||
        !NumberMember(obj, "result", 0, 2147483647.0, result, why) ||
        !NumberMember(obj, "count", 1, 1e12, count, why) || !NumberMember(obj, "probability", 0, 1, probability, why))
        return false;
    if (Has(obj, "count") && Has(obj, "probability")) {
        why = "give \"count\" or \"probability\", not both";
        return false;
    }
    if ((rule.kind == FaultKind::Delay || rule.kind == FaultKind::Trickle) && !Has(obj, "ms")) {
        why = std::string("the ") + FaultName(rule.kind) + " fault needs \"ms\"";
        return false;
    }
    if (rule.kind == FaultKind::Status && !Has(obj, "status")) {
        why = "the status fault needs \"status\"";
        return false;
    }
    if (rule.kind == FaultKind::Result && !Has(obj, "result")) {
        why = "the result fault needs \"result\"";
        return false;
    }
    rule.ms = static_cast<int>(ms);
    rule.jitterMs = static_cast<int>(jitter);
    rule.status = static_cast<int>(status);
    rule.result = static_cast<int>(result);
    rule.count = static_cast<long long>(count);
    rule.probability = probability;
    return true;
}

void Faults::reseed(uint64_t seed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rng.seed(seed);
}

// Ids are not reused after clear(), so an id seen earlier cannot come to mean another rule.
long long Faults::add(FaultRule rule) {
    std::lock_guard<std::mutex> lock(m_mutex);
    rule.id = m_nextId++;
    m_rules.push_back(rule);
    return rule.id;
}

bool Faults::remove(long long id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (it->id != id) continue;
        m_rules.erase(it);
        return true;
    }
    return false;
}

void Faults::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
}

Faults::Saved Faults::save() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Saved{m_rules, m_nextId, m_rng};
}

void Faults::restore(const Saved& saved) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules = saved.rules;
    m_nextId = saved.nextId;
    m_rng = saved.rng;
}

std::string Faults::rulesJson() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    JsonPtr array(cJSON_CreateArray());
    for (const FaultRule& r : m_rules) {
        Obj o;
        o.num("id", static_cast<double>(r.id));
        if (!r.route.empty()) o.str("route", r.route);
        if (!r.method.empty()) o.str("method", r.method);
        if (!r.command.empty()) o.str("command", r.command);
        if (!r.user.empty()) o.str("user", r.user);
        if (!r.device.empty()) o.str("device", r.device);
        if (!r.query.empty()) o.str("query", r.query);
        if (!r.call.empty()) o.str("call", r.call);
        o.str("fault", FaultName(r.kind)).num("ms", r.ms);
        if (r.jitterMs > 0) o.num("jitter", r.jitterMs);
        o.num("status", r.status).num("result", r.result);
        if (r.count >= 0) o.num("count", static_cast<double>(r.count));
        o.num("probability", r.probability).num("applied", static_cast<double>(r.applied));
        if (r.kind == FaultKind::Reply) {
            Obj headers;
            for (const auto& h : r.headers) headers.str(h.first.c_str(), h.second);
            o.item("headers", headers.release());
            if (r.bodyIsJson) {
                std::string why;
                o.item("body", ParseJson(r.body, why).release());
            } else {
                o.str("body", r.body);
            }
        }
        cJSON_AddItemToArray(array.get(), o.release());
    }
    return PrintJson(array.get());
}

bool Faults::pick(const RequestFacts& request, FaultRule& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!it->method.empty() && it->method != request.method) continue;
        if (!it->route.empty() && !PathMatches(it->route, request.path)) continue;
        if (!it->command.empty() && it->command != request.command) continue;
        if (!it->user.empty() && it->user != request.user) continue;
        if (!it->device.empty() && request.names.count(it->device) == 0) continue;
        if (!it->query.empty() && request.query.find(it->query) == std::string::npos) continue;
        if (!it->call.empty() && request.calls.count(it->call) == 0) continue;
        if (it->probability < 1) {
            // One draw per matching rule and request, in rule order: the same requests in the
            // same order draw the same numbers.
            const double draw = std::uniform_real_distribution<double>(0.0, 1.0)(m_rng);
            if (draw >= it->probability) continue;
        }
        ++it->applied;
        out = *it;
        if (it->jitterMs > 0) out.ms += std::uniform_int_distribution<int>(0, it->jitterMs)(m_rng);
        if (it->count > 0 && --it->count == 0) m_rules.erase(it);
        return true;
    }
    return false;
}

}  // namespace cloudsim
