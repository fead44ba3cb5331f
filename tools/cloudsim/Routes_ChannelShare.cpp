// Channel shares: "ShareSetV2" and "ShareCancelV2" on "/v4/s". A refusal is told by a
// non-empty "data" naming the account ("su") and why ("fr").
#include "Model.h"

namespace cloudsim {

namespace {

// Only the owner can share a channel; someone who merely sees the device is refused as if it did
// not exist. Accepted shares are appended to "shares" and answered with an empty "data" array.
HttpResponse ChannelShareSet(Call& call) {
    cJSON* device = FindDevice(call.state, Text(call.body, "n"));
    if (device == nullptr || !Owns(device, call.userName))
        return Refuse(call, kResultUnknownDevice, "no device " + Text(call.body, "n") + " of " + call.userName);
    const std::string target = Text(call.body, "st");
    // Only the first element of "sc" is used. A missing or empty array gives null here and ends in
    // the 400 below.
    const cJSON* entry = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(call.body, "sc"), 0);
    if (!cJSON_IsObject(entry)) return HttpError(call, 400, "\"sc\" must hold one channel object");
    cJSON* data = cJSON_CreateArray();
    const bool known = FindByText(Users(call.state), "name", target) != nullptr ||
                       FindByText(NoAccountUsers(call.state), "name", target) != nullptr;
    // Sharing with oneself is refused with the same code as an unknown account. The reply still
    // goes out through Ok, so the filled "data" and call.error are what set it apart from a
    // success.
    if (!known || target == call.userName) {
        cJSON_AddItemToArray(data, Obj().str("su", target).str("fr", std::to_string(kResultUnknownDevice)).release());
        call.error = "channel share refused for " + target;
        return Ok(call, data);
    }
    // The entry holds the device's user name and the owner because ChannelShareCancel matches on
    // both. A non-empty "channel" keeps it out of ShareTargets, so the target does not come to see
    // the whole device.
    cJSON_AddItemToArray(ArrayOf(call.state, "shares"), Obj()
                                                            .str("device", Text(device, "name"))
                                                            .str("owner", call.userName)
                                                            .str("target", target)
                                                            .str("channel", Text(entry, "ch"))
                                                            .num("sdt", static_cast<double>(Int(entry, "sdt")))
                                                            .num("sdte", 0)
                                                            .str("sp", Text(entry, "sp"))
                                                            .str("sd", Text(entry, "sd"))
                                                            .str("chn", Text(entry, "chn"))
                                                            .str("auth", "")
                                                            .str("start", std::to_string(call.sim.nowSeconds()))
                                                            .str("end", "")
                                                            .release());
    return Ok(call, data);
}

// "of" "true": the share of channel "ch" with "st" only; otherwise every share of the channel.
HttpResponse ChannelShareCancel(Call& call) {
    const std::string device = Text(call.body, "n");
    const std::string channel = Text(call.body, "ch");
    // Text does not read JSON booleans, so only the text "true" narrows the cancel to one account.
    const bool one = Text(call.body, "of") == "true";
    cJSON* shares = ArrayOf(call.state, "shares");
    bool removed = false;
    // Runs backwards because a deletion moves later entries down. Removing index 1 of three puts
    // the old index 2 at 1, and that one has already been checked.
    for (int i = cJSON_GetArraySize(shares) - 1; i >= 0; --i) {
        const cJSON* s = cJSON_GetArrayItem(shares, i);
        // The empty test protects whole-device shares: without it, a request lacking "ch" would
        // match their empty channel and delete them.
        if (Text(s, "owner") != call.userName || Text(s, "device") != device || Text(s, "channel").empty() ||
            Text(s, "channel") != channel)
            continue;
        if (one && Text(s, "target") != Text(call.body, "st")) continue;
        // `s` is freed here and must not be read afterwards. The loop goes on, since several
        // entries can match even for a single target.
        cJSON_DeleteItemFromArray(shares, i);
        removed = true;
    }
    // The device is never looked up, so a wrong name, another owner's device and an unshared
    // channel all end in this refusal.
    if (!removed) return Refuse(call, kResultUnknownDevice, "no share of channel " + channel + " of " + device);
    return Ok(call, cJSON_CreateObject());
}

}  // namespace

// Both commands share one path and are told apart by "t" in the body, so they sit in the second
// list and the first stays empty.
Family ChannelShareFamily() {
    return {{},
            {
                {"/v4/s", "t", "ShareSetV2", Auth::Body, ChannelShareSet},
                {"/v4/s", "t", "ShareCancelV2", Auth::Body, ChannelShareCancel},
            }};
}

}  // namespace cloudsim
