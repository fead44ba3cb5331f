// Device lists (whole and paged), lookups by name and register code, and the editing
// commands: add, rename, delete, batch delete and the rename of a shared device.
#include <algorithm>

#include "Model.h"

namespace cloudsim {

namespace {

// Answers device lists, lookups and edits from the shared JSON state. The read handlers collect
// matching device pointers in a vector, and ElementArray turns them into a reply array with the
// element builder it is given, so the filter and the shape of the reply vary independently. The
// editing handlers find one device, check that the caller owns it or may bind it, and change it in
// place. DeviceFamily ties handlers to paths and commands, while RegisterDevice stands outside
// that table and picks add, rename or delete from the fields in the body.
cJSON* ElementArray(Call& call, const std::vector<cJSON*>& devices, cJSON* (*element)(Call&, cJSON*)) {
    cJSON* array = cJSON_CreateArray();
    for (cJSON* device : devices) cJSON_AddItemToArray(array, element(call, device));
    return array;
}

HttpResponse FullList(Call& call) {
    return Ok(call, ElementArray(call, VisibleDevices(call.state, call.userName), ListElement));
}

// By device user name (the NAT and share lookups use the same path), else by display name.
HttpResponse LookupByName(Call& call) {
    const std::string name = call.params["name"];
    std::vector<cJSON*> found;
    for (cJSON* device : VisibleDevices(call.state, call.userName)) {
        if (Text(device, "name") == name) found.push_back(device);
    }
    // Display names are tried only when no user name matched, so a device whose display name
    // equals another device's user name is not added to that result. Several devices may share a
    // display name, and then all of them are returned.
    if (found.empty()) {
        for (cJSON* device : VisibleDevices(call.state, call.userName)) {
            if (Text(device, "displayName") == name) found.push_back(device);
        }
    }
    return Ok(call, ElementArray(call, found, LookupElement));
}

// A register code finds the user's own devices and those nobody has bound yet.
HttpResponse LookupByRegisterCode(Call& call) {
    std::vector<cJSON*> found;
    cJSON* device = nullptr;
    // Walks every device in the state instead of VisibleDevices, so the owner test below alone
    // decides what is found. A device bound to another account is left out.
    cJSON_ArrayForEach(device, Devices(call.state)) {
        if (Text(device, "registerCode") == call.params["code"] &&
            (Owns(device, call.userName) || Text(device, "owner").empty()))
            found.push_back(device);
    }
    return Ok(call, ElementArray(call, found, ListElement));
}

// Query items: "qt" 1 online state, 2 organisation, 3 device type; "qd" the value; "qc" 0
// keeps equal devices, 1 the others.
bool PassesQuery(const cJSON* device, const cJSON* item) {
    long long value;
    switch (Int(item, "qt")) {
        case 1:
            value = Flag(device, "online") ? 1 : 0;
            break;
        case 2:
            value = Int(device, "orgId");
            break;
        case 3:
            value = Int(device, "type");
            break;
        default:
            // An unknown "qt" lets the device pass and returns before "qc" is looked at, so such
            // an item filters nothing out.
            return true;
    }
    const bool equal = value == Int(item, "qd");
    // For an online device and an item with "qt" 1 and "qd" 1, value is 1 and equal is true: "qc"
    // 0 keeps the device, "qc" 1 drops it. Any "qc" other than 1 acts like 0.
    return Int(item, "qc") == 1 ? !equal : equal;
}

// Filters first and cuts the page afterwards, so "total" counts all matches while "num" counts
// only the devices in this reply.
HttpResponse PagedList(Call& call) {
    if (!cJSON_IsObject(call.body)) return HttpError(call, 400, "the paged list takes a JSON object body");
    // Negative values become 0. The page loop relies on this, because it casts its index to
    // size_t.
    const long long start = std::max(0LL, Int(call.body, "start"));
    const long long quantity = std::max(0LL, Int(call.body, "quantity"));
    const long long qn = Int(call.body, "qn");
    const cJSON* items = cJSON_GetObjectItemCaseSensitive(call.body, "arry");
    std::vector<cJSON*> matching;
    for (cJSON* device : VisibleDevices(call.state, call.userName)) {
        bool keep = true;
        long long k = 0;
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, items) {
            // At most the first "qn" items apply: with "qn" 1 and two items, the second is
            // ignored. With "qn" 0, or without "arry", no item is tested and every visible device
            // matches. A "qn" larger than the array does no harm, since the walk ends with the
            // items.
            if (k++ >= qn) break;
            keep = keep && PassesQuery(device, item);
        }
        if (keep) matching.push_back(device);
    }
    std::vector<cJSON*> page;
    // With 5 matches, "start" 3 and "quantity" 10, the loop takes indexes 3 and 4, giving "num" 2
    // and "total" 5. A start past the end gives an empty page with the total unchanged.
    for (long long i = start; i < static_cast<long long>(matching.size()) && i < start + quantity; ++i)
        page.push_back(matching[static_cast<size_t>(i)]);
    return Ok(call, ElementArray(call, page, PagedElement),
              Obj()
                  .num("num", static_cast<double>(page.size()))
                  .num("total", static_cast<double>(matching.size()))
                  .release());
}

// Binds a device that is already in the state; an unknown register code is refused and no device
// is created.
HttpResponse AddDevice(Call& call) {
    const std::string code = Text(call.body, "sn");
    cJSON* device = FindByText(Devices(call.state), "registerCode", code);
    if (device == nullptr) return Refuse(call, kResultUnknownDevice, "no device with register code " + code);
    // Unbound devices and the caller's own both pass, so adding a device again is allowed and can
    // update its display name.
    if (!Text(device, "owner").empty() && !Owns(device, call.userName))
        return Refuse(call, kResultBoundElsewhere, "device " + Text(device, "sn") + " is bound to another account");
    SetText(device, "owner", call.userName);
    if (!Text(call.body, "n2").empty()) SetText(device, "displayName", Text(call.body, "n2"));
    // The time is written only once. Unbind leaves it in place, so a device that is deleted and
    // added again keeps its first time.
    if (!Has(device, "time")) SetInt(device, "time", call.sim.nowSeconds());
    return Ok(call, Obj()
                        .str("sn", Text(device, "sn"))
                        .str("n", Text(device, "name"))
                        .str("n2", Text(device, "displayName"))
                        .str("dt", std::to_string(Int(device, "time")))
                        .release());
}

// Unbinding also ends the device's shares.
void Unbind(Call& call, cJSON* device) {
    const std::string name = Text(device, "name");
    // The device itself stays in the state with an empty owner, which is what lets
    // LookupByRegisterCode find it and AddDevice bind it again.
    SetText(device, "owner", "");
    cJSON* shares = ArrayOf(call.state, "shares");
    // Runs backwards because deleting an item moves the later ones down by one; a forward walk
    // would skip the item after each deleted one.
    for (int i = cJSON_GetArraySize(shares) - 1; i >= 0; --i) {
        if (Text(cJSON_GetArrayItem(shares, i), "device") == name) cJSON_DeleteItemFromArray(shares, i);
    }
}

HttpResponse RenameDevice(Call& call) {
    cJSON* device = FindDevice(call.state, Text(call.body, "n"));
    if (device == nullptr || !Owns(device, call.userName))
        return Refuse(call, kResultUnknownDevice, "no device " + Text(call.body, "n") + " of " + call.userName);
    // Unlike AddDevice, this stores an empty "n2" as well, replacing the old display name.
    SetText(device, "displayName", Text(call.body, "n2"));
    return Ok(call, cJSON_CreateObject());
}

HttpResponse DeleteDevice(Call& call) {
    cJSON* device = FindDeviceBySn(call.state, Text(call.body, "sn"));
    if (device == nullptr || !Owns(device, call.userName))
        return Refuse(call, kResultUnknownDevice, "no device " + Text(call.body, "sn") + " of " + call.userName);
    Unbind(call, device);
    return Ok(call, cJSON_CreateObject());
}

// Each name is judged on its own: a refused one neither stops the batch nor undoes earlier
// deletions, and the reply as a whole is still Ok.
HttpResponse BatchDelete(Call& call) {
    cJSON* results = cJSON_CreateArray();
    for (const std::string& name : Split(Text(call.body, "n"), ';')) {
        cJSON* device = FindDevice(call.state, name);
        int fr = 0;
        if (device == nullptr || !Owns(device, call.userName)) {
            fr = kResultUnknownDevice;
        } else {
            Unbind(call, device);
        }
        // The cloud lists only the devices it refused.
        if (fr != 0) cJSON_AddItemToArray(results, Obj().str("n", name).num("fr", fr).release());
    }
    return Ok(call, results);
}

HttpResponse RenameSharedDevice(Call& call) {
    cJSON* share = nullptr;
    cJSON_ArrayForEach(share, ArrayOf(call.state, "shares")) {
        if (Text(share, "device") == Text(call.body, "on") && Text(share, "target") == call.userName) {
            // The new name goes into the share entry, not the device, so the owner and the other
            // targets keep the names they see.
            SetText(share, "displayName", Text(call.body, "nn2"));
            return Ok(call, cJSON_CreateObject());
        }
    }
    return Refuse(call, kResultUnknownDevice,
                  "device " + Text(call.body, "on") + " is not shared with " + call.userName);
}

}  // namespace

HttpResponse RegisterDevice(Call& call) {
    // This test must come first, since a rename also carries "n2" and would otherwise be taken for
    // an add. "sn" with "n2" adds, "n" with "n2" renames, and an empty "n" alone deletes. A filled
    // "n" without "n2" falls through to the 400, so it cannot delete by accident.
    if (Has(call.body, "n2") && Has(call.body, "n")) return RenameDevice(call);
    if (Has(call.body, "n2")) return AddDevice(call);
    if (Has(call.body, "n") && Text(call.body, "n").empty()) return DeleteDevice(call);
    return HttpError(
        call, 400, "\"Register\" with \"sn\" needs \"n2\" (add), \"n\" and \"n2\" (rename) or an empty \"n\" (delete)");
}

Family DeviceFamily() {
    return {{
                {"GET", "/v2/m", Auth::Basic, FullList},
                {"GET", "/v2/m/:name", Auth::Basic, LookupByName},
                {"POST", "/v3/m", Auth::Basic, PagedList},
                {"GET", "/v3/m/:code", Auth::Basic, LookupByRegisterCode},
            },
            {
                {"/v2/s", "t", "BatchCancel", Auth::Body, BatchDelete},
                {"/v2/s", "t", "ShareModify", Auth::Body, RenameSharedDevice},
            }};
}

}  // namespace cloudsim
