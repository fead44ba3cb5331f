// Organisations: the account's tree ("/v2/orgs") and the "st" commands that change it.
#include <algorithm>

#include "Model.h"

namespace cloudsim {

namespace {

// Keeps the organisations of all accounts in one flat list, where each entry names its owner and
// its parent, and serves the listing and the commands that edit it. FindOrg matches ID and owner
// together, so the handlers treat another account's organisation as missing. Parent 0 means the
// top level. Devices point to their organisation through "orgId", so a deletion has to correct
// both the remaining entries and the devices.
cJSON* FindOrg(Call& call, long long id) {
    cJSON* org = nullptr;
    cJSON_ArrayForEach(org, ArrayOf(call.state, "orgs")) {
        if (Int(org, "id") == id && Text(org, "owner") == call.userName) return org;
    }
    return nullptr;
}

// The reply is flat too; "Pid" carries the tree.
HttpResponse OrgList(Call& call) {
    cJSON* orgs = cJSON_CreateArray();
    const cJSON* org = nullptr;
    cJSON_ArrayForEach(org, ArrayOf(call.state, "orgs")) {
        if (Text(org, "owner") != call.userName) continue;
        cJSON_AddItemToArray(orgs, Obj()
                                       .num("ID", static_cast<double>(Int(org, "id")))
                                       .num("Pid", static_cast<double>(Int(org, "parentId")))
                                       .str("Name", Text(org, "name"))
                                       .release());
    }
    return Ok(call, Obj().item("Orgs", orgs).release());
}

HttpResponse OrgAdd(Call& call) {
    const long long parent = Int(call.body, "pid");
    // Parent 0 has no entry of its own and is accepted without a lookup.
    if (parent != 0 && FindOrg(call, parent) == nullptr)
        return Refuse(call, kResultFail, "no organisation " + std::to_string(parent) + " of " + call.userName);
    long long id = 0;
    const cJSON* org = nullptr;
    // Takes the highest ID over all accounts, so IDs are unique in the whole state: 1, 4 and 7
    // give 8, and an empty list gives 1. Gaps are not filled, but the highest ID is given out
    // again once its organisation is deleted.
    cJSON_ArrayForEach(org, ArrayOf(call.state, "orgs")) id = std::max(id, Int(org, "id"));
    ++id;
    cJSON_AddItemToArray(ArrayOf(call.state, "orgs"), Obj()
                                                          .str("owner", call.userName)
                                                          .num("id", static_cast<double>(id))
                                                          .num("parentId", static_cast<double>(parent))
                                                          .str("name", Text(call.body, "n"))
                                                          .release());
    return Ok(call, Obj().num("oid", static_cast<double>(id)).release());
}

HttpResponse OrgModify(Call& call) {
    cJSON* org = FindOrg(call, Int(call.body, "oid"));
    if (org == nullptr) return Refuse(call, kResultFail, "no organisation " + Text(call.body, "oid"));
    SetText(org, "name", Text(call.body, "n"));
    return Ok(call, cJSON_CreateObject());
}

// "dm" 1 deletes the organisation's subtree; any other mode moves its children up to its
// parent. Devices of deleted organisations go to the parent (dm 0) or to none (dm 1).
HttpResponse OrgDelete(Call& call) {
    const long long id = Int(call.body, "oid");
    cJSON* org = FindOrg(call, id);
    if (org == nullptr) return Refuse(call, kResultFail, "no organisation " + Text(call.body, "oid"));
    // Read now because the loop below frees org, after which it must not be used.
    const long long parent = Int(org, "parentId");
    const bool subtree = Int(call.body, "dm") == 1;
    std::vector<long long> doomed{id};
    cJSON* orgs = ArrayOf(call.state, "orgs");
    // Collects the subtree level by level while the list grows. With 2 under 1 and 3 under 2,
    // deleting 1 goes from {1} to {1, 2} to {1, 2, 3}. The index stays valid when push_back moves
    // the vector's storage, which an iterator would not. In the other mode the list keeps just the
    // one ID.
    for (size_t k = 0; subtree && k < doomed.size(); ++k) {
        const cJSON* child = nullptr;
        cJSON_ArrayForEach(child, orgs) {
            if (Text(child, "owner") == call.userName && Int(child, "parentId") == doomed[k])
                doomed.push_back(Int(child, "id"));
        }
    }
    const auto isDoomed = [&](long long v) { return std::find(doomed.begin(), doomed.end(), v) != doomed.end(); };
    // Runs backwards so that a deletion does not shift entries still to be visited.
    for (int i = cJSON_GetArraySize(orgs) - 1; i >= 0; --i) {
        cJSON* o = cJSON_GetArrayItem(orgs, i);
        if (Text(o, "owner") != call.userName) continue;
        if (isDoomed(Int(o, "id"))) {
            cJSON_DeleteItemFromArray(orgs, i);
        } else if (Int(o, "parentId") == id) {
            // Reached only when children are kept, since in subtree mode they are doomed
            // themselves. Deleting 2 under 1 gives its child 3 the parent 1; deeper levels keep
            // their parents.
            SetInt(o, "parentId", parent);
        }
    }
    cJSON* device = nullptr;
    // Only the caller's devices are touched. Without this pass they would keep an "orgId" that no
    // longer exists and that OrgAdd could hand out again.
    cJSON_ArrayForEach(device, Devices(call.state)) {
        if (Owns(device, call.userName) && isDoomed(Int(device, "orgId")))
            SetInt(device, "orgId", subtree ? 0 : parent);
    }
    return Ok(call);
}

HttpResponse OrgBindDevice(Call& call) {
    const long long id = Int(call.body, "oid");
    // ID 0 skips the lookup and takes the device out of its organisation.
    if (id != 0 && FindOrg(call, id) == nullptr)
        return Refuse(call, kResultFail, "no organisation " + Text(call.body, "oid"));
    cJSON* device = FindDeviceBySn(call.state, Text(call.body, "sn"));
    if (device == nullptr || !Owns(device, call.userName))
        return Refuse(call, kResultUnknownDevice, "no device " + Text(call.body, "sn") + " of " + call.userName);
    SetInt(device, "orgId", id);
    return Ok(call, cJSON_CreateObject());
}

}  // namespace

// The listing is a route of its own, while the changes share "/v2/s" and are told apart by the
// value of "st".
Family OrgFamily() {
    return {{
                {"GET", "/v2/orgs", Auth::Basic, OrgList},
            },
            {
                {"/v2/s", "st", "OrgAdd", Auth::Body, OrgAdd},
                {"/v2/s", "st", "OrgModify", Auth::Body, OrgModify},
                {"/v2/s", "st", "OrgDel", Auth::Body, OrgDelete},
                {"/v2/s", "st", "OrgBindDevice", Auth::Body, OrgBindDevice},
            }};
}

}  // namespace cloudsim
