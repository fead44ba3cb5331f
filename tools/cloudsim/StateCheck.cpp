#include "StateCheck.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "EditDistance.h"
#include "Json.h"

namespace cloudsim {

namespace {

// One row of the table that drives the first pass. A member named as unique should also be
// required, so that the comparison has a value for every element.
struct ListRule {
    const char* list;
    const char* const* required;  // text members every element needs, null-terminated
    const char* unique;           // member whose values must differ, or null
};

const char* const kUserKeys[] = {"name", "password", nullptr};
const char* const kNoAccountKeys[] = {"name", "password", nullptr};
const char* const kDeviceKeys[] = {"name", "sn", nullptr};
const char* const kOrgKeys[] = {"owner", "name", nullptr};
const char* const kShareKeys[] = {"device", "target", nullptr};
const char* const kDdnsKeys[] = {"name", "ip", nullptr};
// Elements of such a list need only be objects.
const char* const kNone[] = {nullptr};

// A list named here is both checked and, when missing, added, so later code can count on it being
// present. Orgs, shares and pulls may repeat values.
const ListRule kLists[] = {
    {"users", kUserKeys, "name"},     {"noAccountUsers", kNoAccountKeys, "name"},
    {"devices", kDeviceKeys, "name"}, {"orgs", kOrgKeys, nullptr},
    {"shares", kShareKeys, nullptr},  {"ddns", kDdnsKeys, "name"},
    {"pulls", kNone, nullptr},
};

// The members the state may hold, object by object: a misspelt member would otherwise be
// taken as a tag and the record would silently lack what it was meant to have. Members
// whose name starts with "_" are a test's own tags and kept as they are.
struct Shape;
struct Member {
    const char* name;
    const Shape* shape;  // the object's shape (or each element's, for an array); null: any value
};
struct Shape {
    std::vector<Member> members;
};

const Shape kPort{{{"name", nullptr}, {"local", nullptr}, {"nat", nullptr}}};
const Shape kNat{{{"localIp", nullptr},
                  {"stunIp", nullptr},
                  {"dp", nullptr},
                  {"ek", nullptr},
                  {"et", nullptr},
                  {"sm", nullptr},
                  {"cloudAddress", nullptr},
                  {"ports", &kPort}}};
const Shape kHttp{{{"port", nullptr}, {"page", nullptr}}};
const Shape kRtsp{{{"port", nullptr}}};
const Shape kServices{{{"http", &kHttp}, {"rtsp", &kRtsp}}};
const Shape kTunnel{{{"peer", nullptr},
                     {"holePunch", nullptr},
                     {"relay", nullptr},
                     {"auto", nullptr},
                     {"delayMs", nullptr},
                     {"v5", nullptr},
                     {"v6", nullptr}}};
const Shape kStream{
    {{"id", nullptr}, {"width", nullptr}, {"height", nullptr}, {"bitRate", nullptr}, {"frameRate", nullptr}}};
const Shape kChannel{{{"id", nullptr}, {"sn", nullptr}, {"online", nullptr}, {"name", nullptr}, {"streams", &kStream}}};
const Shape kDistribution{{{"edf", nullptr}, {"dm", nullptr}, {"bl", nullptr}, {"ddc", nullptr}}};
const Shape kLive{{{"mode", nullptr}, {"pushStatus", nullptr}}};
const Shape kRecording{{{"channel", nullptr}, {"begin", nullptr}, {"end", nullptr}, {"expire", nullptr}}};
const Shape kDevice{{{"name", nullptr},
                     {"displayName", nullptr},
                     {"sn", nullptr},
                     {"registerCode", nullptr},
                     {"owner", nullptr},
                     {"id", nullptr},
                     {"online", nullptr},
                     {"type", nullptr},
                     {"ip", nullptr},
                     {"netPort", nullptr},
                     {"orgId", nullptr},
                     {"t", nullptr},
                     {"cm", nullptr},
                     {"df", nullptr},
                     {"cos", nullptr},
                     {"so", nullptr},
                     {"time", nullptr},
                     {"boundBy", nullptr},
                     {"nat", &kNat},
                     {"services", &kServices},
                     {"tunnel", &kTunnel},
                     {"channels", &kChannel},
                     {"distribution", &kDistribution},
                     {"live", &kLive},
                     {"recordings", &kRecording}}};
const Shape kUser{{{"name", nullptr},
                   {"password", nullptr},
                   {"passwordForm", nullptr},
                   {"cloudAddress", nullptr},
                   {"expired", nullptr},
                   {"limits", nullptr},
                   {"logins", nullptr},
                   {"mobile", nullptr}}};
const Shape kNoAccountUser{{{"name", nullptr}, {"password", nullptr}, {"clientId", nullptr}, {"expired", nullptr}}};
const Shape kOrg{{{"owner", nullptr}, {"id", nullptr}, {"parentId", nullptr}, {"name", nullptr}}};
const Shape kShare{{{"device", nullptr},
                    {"owner", nullptr},
                    {"target", nullptr},
                    {"channel", nullptr},
                    {"sdt", nullptr},
                    {"sdte", nullptr},
                    {"sp", nullptr},
                    {"sd", nullptr},
                    {"chn", nullptr},
                    {"auth", nullptr},
                    {"start", nullptr},
                    {"end", nullptr},
                    {"displayName", nullptr}}};
const Shape kDdns{{{"name", nullptr}, {"ip", nullptr}, {"ports", nullptr}}};
const Shape kPull{
    {{"requestId", nullptr}, {"liveId", nullptr}, {"clientId", nullptr}, {"user", nullptr}, {"keepalives", nullptr}}};
const Shape kState{{{"clock", nullptr},
                    {"users", &kUser},
                    {"noAccountUsers", &kNoAccountUser},
                    {"devices", &kDevice},
                    {"orgs", &kOrg},
                    {"shares", &kShare},
                    {"ddns", &kDdns},
                    {"pullTimeout", nullptr},
                    {"pulls", &kPull}}};

std::string Suggestion(const std::string& name, const Shape& shape) {
    const Member* best = nullptr;
    size_t bestDistance = 0;
    for (const Member& m : shape.members) {
        const size_t d = quorva_tools::EditDistance(name, m.name, true);
        if (best == nullptr || d < bestDistance) {
            best = &m;
            bestDistance = d;
        }
    }
    if (best == nullptr || bestDistance > std::max<size_t>(2, name.size() / 3)) return "";
    return std::string("; did you mean \"") + best->name + "\"?";
}

bool CheckMembers(const cJSON* obj, const Shape& shape, const std::string& path, std::string& why) {
    for (const cJSON* m = obj->child; m != nullptr; m = m->next) {
        const std::string name = m->string != nullptr ? m->string : "";
        if (!name.empty() && name[0] == '_') continue;
        const Member* member = nullptr;
        for (const Member& known : shape.members) {
            if (name == known.name) member = &known;
        }
        const std::string where = path.empty() ? name : path + "." + name;
        if (member == nullptr) {
            why = "unknown member " + where + Suggestion(name, shape) + " (a tag of your own starts with \"_\")";
            return false;
        }
        if (member->shape == nullptr) continue;
        if (cJSON_IsObject(m) && !CheckMembers(m, *member->shape, where, why)) return false;
        if (!cJSON_IsArray(m)) continue;
        int index = 0;
        for (const cJSON* e = m->child; e != nullptr; e = e->next, ++index) {
            if (cJSON_IsObject(e) && !CheckMembers(e, *member->shape, where + "[" + std::to_string(index) + "]", why))
                return false;
        }
    }
    return true;
}

// Numbers pass as text, so a serial number may be written without quotes. An empty string passes
// too; null, booleans and missing members do not.
bool IsText(const cJSON* obj, const char* key) {
    const cJSON* m = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsString(m) || cJSON_IsNumber(m);
}

}  // namespace

bool CheckState(cJSON* doc, std::string& why) {
    if (!cJSON_IsObject(doc)) {
        why = "the state is a JSON object";
        return false;
    }
    if (!CheckMembers(doc, kState, "", why)) return false;
    for (const ListRule& rule : kLists) {
        cJSON* list = cJSON_GetObjectItemCaseSensitive(doc, rule.list);
        if (list == nullptr) {
            ArrayOf(doc, rule.list);
            continue;
        }
        if (!cJSON_IsArray(list)) {
            why = std::string("\"") + rule.list + "\" must be an array";
            return false;
        }
        std::set<std::string> seen;
        int index = 0;
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, list) {
            const std::string where = std::string(rule.list) + "[" + std::to_string(index++) + "]";
            if (!cJSON_IsObject(item)) {
                why = where + " must be an object";
                return false;
            }
            for (const char* const* key = rule.required; *key != nullptr; ++key) {
                if (!IsText(item, *key)) {
                    why = where + " needs the text member \"" + *key + "\"";
                    return false;
                }
            }
            if (rule.unique != nullptr && !seen.insert(Text(item, rule.unique)).second) {
                why = where + ": \"" + rule.unique + "\" " + Text(item, rule.unique) + " is given twice";
                return false;
            }
        }
    }
    // Serial numbers identify devices to the tunnel and the device interface.
    std::set<std::string> serials;
    const cJSON* device = nullptr;
    cJSON_ArrayForEach(device, cJSON_GetObjectItemCaseSensitive(doc, "devices")) {
        if (!serials.insert(Text(device, "sn")).second) {
            why = "devices: serial number " + Text(device, "sn") + " is given twice";
            return false;
        }
        for (const char* key : {"nat", "services", "tunnel", "distribution"}) {
            const cJSON* m = cJSON_GetObjectItemCaseSensitive(device, key);
            if (m != nullptr && !cJSON_IsObject(m)) {
                why = "device " + Text(device, "name") + ": \"" + key + "\" must be an object";
                return false;
            }
        }
        for (const char* key : {"channels", "recordings"}) {
            const cJSON* m = cJSON_GetObjectItemCaseSensitive(device, key);
            if (m != nullptr && !cJSON_IsArray(m)) {
                why = "device " + Text(device, "name") + ": \"" + key + "\" must be an array";
                return false;
            }
        }
    }
    return true;
}

}  // namespace cloudsim
