// Device shares: "ShareSet", "ShareCancel" and "BatchShareCancel" on "/v2/s" (the share list
// and lookups are the device family's "/v2/m" routes).
#include "Model.h"

namespace cloudsim {

namespace {

bool IsAccount(Call& call, const std::string& name) {
    return FindByText(Users(call.state), "name", name) != nullptr ||
           FindByText(NoAccountUsers(call.state), "name", name) != nullptr;
}

cJSON* OwnDevice(Call& call, const std::string& name) {
    cJSON* device = FindDevice(call.state, name);
    return device != nullptr && Owns(device, call.userName) ? device : nullptr;
}

// Removes the whole-device shares of `device` (with `target` only, unless it is empty) and
// tells whether one went.
bool RemoveShares(Call& call, const std::string& device, const std::string& target) {
    cJSON* shares = ArrayOf(call.state, "shares");
    bool removed = false;
    for (int i = cJSON_GetArraySize(shares) - 1; i >= 0; --i) {
        const cJSON* s = cJSON_GetArrayItem(shares, i);
        if (Text(s, "device") != device || !Text(s, "channel").empty()) continue;
        if (!target.empty() && Text(s, "target") != target) continue;
        cJSON_DeleteItemFromArray(shares, i);
        removed = true;
    }
    return removed;
}

// Refused targets are listed with their code: 15 no such account, 18 the owner itself.
HttpResponse ShareSet(Call& call) {
    cJSON* device = OwnDevice(call, Text(call.body, "n"));
    if (device == nullptr)
        return Refuse(call, kResultUnknownDevice, "no device " + Text(call.body, "n") + " of " + call.userName);
    cJSON* results = cJSON_CreateArray();
    for (const std::string& target : Split(Text(call.body, "st"), ';')) {
        int fr = 0;
        if (!IsAccount(call, target)) {
            fr = kResultUnknownDevice;
        } else if (target == call.userName) {
            fr = kResultBoundElsewhere;
        } else {
            RemoveShares(call, Text(device, "name"), target);
            cJSON_AddItemToArray(ArrayOf(call.state, "shares"),
                                 Obj()
                                     .str("device", Text(device, "name"))
                                     .str("owner", call.userName)
                                     .str("target", target)
                                     .str("channel", "")
                                     .num("sdt", static_cast<double>(Int(call.body, "sdt")))
                                     .num("sdte", 0)
                                     .str("sp", "")
                                     .str("sd", Text(call.body, "sd"))
                                     .str("chn", "")
                                     .str("auth", Text(call.body, "du"))
                                     .str("start", std::to_string(call.sim.nowSeconds()))
                                     .str("end", "")
                                     .release());
        }
        // Only refused targets are listed (the library reads a listed 0 as a failure too).
        if (fr != 0) cJSON_AddItemToArray(results, Obj().str("su", target).num("fr", fr).release());
    }
    return Ok(call, results);
}

// "of" "true": only the target named in "st"; otherwise every share of the device.
HttpResponse ShareCancel(Call& call) {
    cJSON* device = OwnDevice(call, Text(call.body, "n"));
    if (device == nullptr)
        return Refuse(call, kResultUnknownDevice, "no device " + Text(call.body, "n") + " of " + call.userName);
    const bool one = Text(call.body, "of") == "true";
    if (!RemoveShares(call, Text(device, "name"), one ? Text(call.body, "st") : "") && one)
        return Refuse(call, kResultUnknownDevice,
                      "device " + Text(device, "name") + " is not shared with " + Text(call.body, "st"));
    return Ok(call, cJSON_CreateObject());
}

// "n" devices and "st" target groups (";" between devices, "," inside a group); the reply
// names per device the refused targets and their codes, ";"-separated.
HttpResponse BatchShareCancel(Call& call) {
    const bool some = Text(call.body, "of") == "true";
    const std::vector<std::string> devices = Split(Text(call.body, "n"), ';');
    // Groups keep their positions: an empty group stays in its place.
    const std::vector<std::string> groups = SplitAll(Text(call.body, "st"), ';');
    cJSON* results = cJSON_CreateArray();
    for (size_t i = 0; i < devices.size(); ++i) {
        const bool mine = OwnDevice(call, devices[i]) != nullptr;
        // Only refusals are listed: a device of another account, a target it was not shared with.
        if (!some) {
            if (mine) {
                RemoveShares(call, devices[i], "");
            } else {
                cJSON_AddItemToArray(
                    results,
                    Obj().str("n", devices[i]).str("st", "").str("fr", std::to_string(kResultUnknownDevice)).release());
            }
            continue;
        }
        std::vector<std::string> refused;
        std::vector<std::string> codes;
        for (const std::string& target : Split(i < groups.size() ? groups[i] : "", ',')) {
            if (mine && RemoveShares(call, devices[i], target)) continue;
            refused.push_back(target);
            codes.push_back(std::to_string(kResultUnknownDevice));
        }
        if (!refused.empty()) {
            cJSON_AddItemToArray(
                results,
                Obj().str("n", devices[i]).str("st", Join(refused, ';')).str("fr", Join(codes, ';')).release());
        }
    }
    return Ok(call, results);
}

}  // namespace

Family ShareFamily() {
    return {{},
            {
                {"/v2/s", "t", "ShareSet", Auth::Body, ShareSet},
                {"/v2/s", "t", "ShareCancel", Auth::Body, ShareCancel},
                {"/v2/s", "t", "BatchShareCancel", Auth::Body, BatchShareCancel},
            }};
}

}  // namespace cloudsim
