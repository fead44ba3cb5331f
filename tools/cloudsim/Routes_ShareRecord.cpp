// Share records: the account's ("/v2/p") and one device's ("/v4/p/<device>"), read from the
// state's shares.
#include "Model.h"

namespace cloudsim {

namespace {

// Turns the state's shares into reports for the owner, one record per share, without changing the
// state. AccountRecords selects by the share's owner and returns a flat list that repeats the
// device names in each record. DeviceRecords first checks that the caller owns the device, then
// nests its shares under a single device entry.
HttpResponse AccountRecords(Call& call) {
    cJSON* records = cJSON_CreateArray();
    const cJSON* share = nullptr;
    cJSON_ArrayForEach(share, ArrayOf(call.state, "shares")) {
        if (Text(share, "owner") != call.userName) continue;
        // A share stores only the device's user name, so the display name and the time have to
        // come from the device. "dt" falls back to the current time when none is stored.
        const cJSON* device = FindDevice(call.state, Text(share, "device"));
        cJSON_AddItemToArray(records, Obj()
                                          .str("du", Text(share, "auth"))
                                          .str("n", Text(share, "device"))
                                          .str("n2", Text(device, "displayName"))
                                          .str("stu", Text(share, "target"))
                                          .str("stm", Text(share, "start"))
                                          .str("ste", Text(share, "end"))
                                          .str("dt", std::to_string(Int(device, "time", call.sim.nowSeconds())))
                                          .str("sd", Text(share, "sd"))
                                          .release());
    }
    return Ok(call, records);
}

HttpResponse DeviceRecords(Call& call) {
    cJSON* device = FindDevice(call.state, call.params["name"]);
    cJSON* data = cJSON_CreateArray();
    // An unknown device and one of another owner get the same answer, an empty list with Ok
    // instead of a refusal. The records array is created after this return, so nothing is left to
    // free here.
    if (device == nullptr || !Owns(device, call.userName)) return Ok(call, data);
    cJSON* records = cJSON_CreateArray();
    const cJSON* share = nullptr;
    cJSON_ArrayForEach(share, ArrayOf(call.state, "shares")) {
        // Matches by user name, the key that shares store, so changing a display name does not
        // detach the records.
        if (Text(share, "device") != Text(device, "name")) continue;
        cJSON_AddItemToArray(records, Obj()
                                          .str("stu", Text(share, "target"))
                                          .str("stm", Text(share, "start"))
                                          .str("ste", Text(share, "end"))
                                          .str("sdt", std::to_string(Int(share, "sdt")))
                                          .str("sdte", std::to_string(Int(share, "sdte")))
                                          .str("sp", Text(share, "sp"))
                                          .num("ch", static_cast<double>(Int(share, "channel")))
                                          .str("sd", Text(share, "sd"))
                                          .str("chn", Text(share, "chn"))
                                          .release());
    }
    // Added even when no share matched: an owned device without shares gives one entry with an
    // empty "sr", which differs from the empty list above.
    cJSON_AddItemToArray(
        data,
        Obj().str("n", Text(device, "name")).str("n2", Text(device, "displayName")).item("sr", records).release());
    return Ok(call, data);
}

}  // namespace

// The ":name" part of the second path reaches DeviceRecords as the "name" parameter; the account
// route needs none, as the login decides whose shares are listed.
Family ShareRecordFamily() {
    return {{
                {"GET", "/v2/p", Auth::Basic, AccountRecords},
                {"GET", "/v4/p/:name", Auth::Basic, DeviceRecords},
            },
            {}};
}

}  // namespace cloudsim
