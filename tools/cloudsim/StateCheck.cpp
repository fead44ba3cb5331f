/*
 * Decides whether a JSON document has the shape the simulator's handlers rely on, and completes it
 * where a list is absent. CheckState() first walks a table of top-level lists, testing element
 * types, required members and unique names, then looks closer at the devices. The second pass
 * counts on the first having shown that "devices" is an array of objects. The check stops at the
 * first fault and describes it in `why`.
 */
#include "StateCheck.h"

#include <set>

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

// Numbers pass as text, so a serial number may be written without quotes. An empty string passes
// too; null, booleans and missing members do not.
bool IsText(const cJSON* obj, const char* key) {
    const cJSON* m = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsString(m) || cJSON_IsNumber(m);
}

}  // namespace

// Changes `doc` by adding missing lists, possibly even when it then returns false, so pass a copy
// if the original matters, as Sim::replaceState() does.
bool CheckState(cJSON* doc, std::string& why) {
    if (!cJSON_IsObject(doc)) {
        why = "the state is a JSON object";
        return false;
    }
    for (const ListRule& rule : kLists) {
        cJSON* list = cJSON_GetObjectItemCaseSensitive(doc, rule.list);
        // Only an absent member is filled in. A list written as JSON null is present, and fails
        // the array test below.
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
            // Counts from zero: the third user is reported as "users[2]".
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
        // Needs its own pass because a table row holds one unique member, and for devices that is
        // "name".
        if (!serials.insert(Text(device, "sn")).second) {
            why = "devices: serial number " + Text(device, "sn") + " is given twice";
            return false;
        }
        // These members are optional, but one that is present must have the right type; an
        // explicit null is refused.
        for (const char* key : {"nat", "services", "tunnel", "distribution"}) {
            const cJSON* m = cJSON_GetObjectItemCaseSensitive(device, key);
            if (m != nullptr && !cJSON_IsObject(m)) {
                why = "device " + Text(device, "name") + ": \"" + key + "\" must be an object";
                return false;
            }
        }
        // Only the container is checked here; the entries inside are not looked at.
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
