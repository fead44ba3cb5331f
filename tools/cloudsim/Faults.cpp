/*
 * Keeps the list of fault rules and decides which one, if any, hits a request. ParseRule is static
 * and works on the caller's own FaultRule, so a rule can be checked in full before add() gives it
 * an id and appends it. pick() walks the list in that order and hands back a copy, so the caller
 * holds no reference into the list. The rules, the id counter and the random generator are touched
 * only under m_mutex.
 */
#include "Faults.h"

#include <fnmatch.h>

#include "Json.h"

namespace cloudsim {

namespace {

struct KindName {
    FaultKind kind;
    const char* name;
};

// Used in both directions, by ParseRule to read a name and by FaultName to print one. A new kind
// needs a row here, and its name in the hand-written error text of ParseRule.
const KindName kKinds[] = {
    {FaultKind::Delay, "delay"},       {FaultKind::Trickle, "trickle"},
    {FaultKind::Status, "status"},     {FaultKind::Result, "result"},
    {FaultKind::Reset, "reset"},       {FaultKind::CloseAfterHeaders, "close-after-headers"},
    {FaultKind::Truncate, "truncate"}, {FaultKind::Garbage, "garbage"},
    {FaultKind::Silence, "silence"},
};

bool IsGlob(const std::string& route) { return route.find_first_of("*?[") != std::string::npos; }

bool RouteMatches(const std::string& route, const std::string& path) {
    if (IsGlob(route)) return ::fnmatch(route.c_str(), path.c_str(), 0) == 0;
    return path.compare(0, route.size(), route) == 0;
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

const char* FaultName(FaultKind kind) {
    for (const auto& k : kKinds) {
        if (k.kind == kind) return k.name;
    }
    return "?";
}

// On false the rule may already be partly filled, so the caller has to discard it, as AddFaults
// does.
bool Faults::ParseRule(const cJSON* obj, FaultRule& rule, std::string& why) {
    if (!cJSON_IsObject(obj)) {
        why = "a fault rule is a JSON object";
        return false;
    }
    static const char* const kKnown[] = {"route", "method", "fault", "ms", "status", "result", "count", "probability"};
    // Unknown members are refused so that a misspelled "probability" is reported instead of
    // leaving the rule firing every time. This also refuses "id" and "applied", so an entry from
    // rulesJson() cannot be posted back unchanged.
    for (const cJSON* m = obj->child; m != nullptr; m = m->next) {
        bool known = false;
        for (const char* k : kKnown) known = known || std::string(k) == m->string;
        if (!known) {
            why = std::string("unknown member \"") + m->string + "\" in a fault rule";
            return false;
        }
    }
    const cJSON* route = cJSON_GetObjectItemCaseSensitive(obj, "route");
    // An empty text fails here too, its first character being the terminator.
    if (!cJSON_IsString(route) || route->valuestring[0] != '/') {
        why = "\"route\" must be a text starting with \"/\" (a path prefix or a glob)";
        return false;
    }
    rule.route = route->valuestring;
    const cJSON* method = cJSON_GetObjectItemCaseSensitive(obj, "method");
    if (method != nullptr) {
        if (!cJSON_IsString(method)) {
            why = "\"method\" must be a text such as \"GET\"";
            return false;
        }
        // Kept as written, and pick() compares it exactly, so "get" does not match a GET request.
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
            "garbage, silence";
        return false;
    }
    // Values for members that are not given. A count of -1 lies outside the accepted 1 to 1e12, so
    // it can only mean "no limit".
    double ms = 0, status = 500, result = 1, count = -1, probability = 1;
    if (!NumberMember(obj, "ms", 0, 600000, ms, why) || !NumberMember(obj, "status", 100, 599, status, why) ||
        !NumberMember(obj, "result", 0, 2147483647.0, result, why) ||
        !NumberMember(obj, "count", 1, 1e12, count, why) || !NumberMember(obj, "probability", 0, 1, probability, why))
        return false;
    // Presence is what counts, not the value: "probability": 1 beside a "count" is refused as
    // well.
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
    // The ranges checked above make these casts fit their types. Fractions are cut off, so 1.9
    // becomes 1; the lower bound of 1 keeps a count from becoming 0, which pick() would treat as
    // unlimited.
    rule.ms = static_cast<int>(ms);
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

void Faults::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
}

std::string Faults::rulesJson() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    JsonPtr array(cJSON_CreateArray());
    for (const FaultRule& r : m_rules) {
        Obj o;
        o.num("id", static_cast<double>(r.id)).str("route", r.route);
        if (!r.method.empty()) o.str("method", r.method);
        o.str("fault", FaultName(r.kind)).num("ms", r.ms).num("status", r.status).num("result", r.result);
        // This is the number of uses left, not the number first asked for; a rule without a limit
        // has no "count" here.
        if (r.count >= 0) o.num("count", static_cast<double>(r.count));
        o.num("probability", r.probability).num("applied", static_cast<double>(r.applied));
        cJSON_AddItemToArray(array.get(), o.release());
    }
    return PrintJson(array.get());
}

// Leaves out untouched when it returns false. A matching rule whose draw fails does not end the
// search, so a later rule can still fire.
bool Faults::pick(const std::string& method, const std::string& path, FaultRule& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        // Method and route are checked before the draw, so requests a rule does not concern use up
        // no random numbers and do not shift the sequence.
        if (!it->method.empty() && it->method != method) continue;
        if (!RouteMatches(it->route, path)) continue;
        if (it->probability < 1) {
            // One draw per matching rule and request, in rule order: the same requests in the
            // same order draw the same numbers.
            const double draw = std::uniform_real_distribution<double>(0.0, 1.0)(m_rng);
            // Draws lie in [0, 1): probability 0 does not fire, and 0.25 fires on draws below
            // 0.25.
            if (draw >= it->probability) continue;
        }
        ++it->applied;
        // The copy includes this use in applied but not in count. With count 2, the first hit
        // returns count 2 and leaves 1; the second returns 1, reaches 0 and removes the rule. The
        // erase invalidates the iterator, so the return must follow at once.
        out = *it;
        if (it->count > 0 && --it->count == 0) m_rules.erase(it);
        return true;
    }
    return false;
}

}  // namespace cloudsim
