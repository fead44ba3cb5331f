// Account commands: login, mobile information, the no-account binding and its credential
// renewal. All are POSTs to "/v2/s" told apart by "t".
#include "Model.h"

namespace cloudsim {

namespace {

// The simulator's own address as "host:port"; served over TLS it keeps "https://", so the
// login reply names an https address.
std::string OwnHostPort(const Sim& sim) {
    const std::string url = sim.baseUrl();
    const size_t scheme = url.find("://");
    if (url.compare(0, 8, "https://") == 0) return url;
    return scheme == std::string::npos ? url : url.substr(scheme + 3);
}

// "Register" without a serial number is the login; with one it edits a device.
HttpResponse Register(Call& call) {
    if (Has(call.body, "sn")) {
        HttpResponse refusal;
        if (!call.sim.authenticate(call, Auth::Body, refusal)) return refusal;
        return RegisterDevice(call);
    }
    HttpResponse refusal;
    if (!call.sim.authenticate(call, Auth::Body, refusal)) return refusal;
    Obj data;
    data.str("u", call.userName);
    // Like the real cloud, "sa" names the service address without a scheme; an account's
    // "cloudAddress" overrides it, and an empty one sends no "sa" at all.
    const std::string sa = Has(call.user, "cloudAddress") ? Text(call.user, "cloudAddress") : OwnHostPort(call.sim);
    if (!sa.empty()) data.str("sa", sa);
    SetInt(call.user, "logins", Int(call.user, "logins") + 1);
    return Ok(call, data.release());
}

HttpResponse MobileInfo(Call& call) {
    Obj mobile;
    for (const char* key : {"mi", "pm", "mo", "mv", "df", "jf", "jn", "al", "pf", "v"})
        mobile.str(key, Text(call.body, key));
    SetItem(call.user, "mobile", mobile.release());
    const cJSON* limits = cJSON_GetObjectItemCaseSensitive(call.user, "limits");
    if (!cJSON_IsObject(limits)) return Ok(call, cJSON_CreateObject());
    Obj lim;
    for (const char* key : {"tu", "rt", "pn"}) lim.str(key, std::to_string(Int(limits, key)));
    return Ok(call, Obj().item("lim", lim.release()).release());
}

HttpResponse BindNoAccountDevice(Call& call) {
    cJSON* device = FindDeviceBySn(call.state, Text(call.body, "sn"));
    if (device == nullptr)
        return Refuse(call, kResultUnknownDevice, "no device with serial number " + Text(call.body, "sn"));
    if (!Text(device, "owner").empty() && !Owns(device, call.userName))
        return Refuse(call, kResultBoundElsewhere, "device " + Text(device, "sn") + " is bound to another account");
    SetText(device, "owner", call.userName);
    SetText(device, "boundBy", Text(call.body, "mi"));
    if (!Text(call.body, "n").empty()) SetText(device, "displayName", Text(call.body, "n"));
    return Ok(call, cJSON_CreateObject());
}

HttpResponse CancelNoAccountDevice(Call& call) {
    cJSON* device = FindDeviceBySn(call.state, Text(call.body, "sn"));
    if (device == nullptr || !Owns(device, call.userName))
        return Refuse(call, kResultUnknownDevice, "no device " + Text(call.body, "sn") + " bound to " + call.userName);
    SetText(device, "owner", "");
    return Ok(call, cJSON_CreateObject());
}

// The account whose name, with the client ID and the time text, gives the digest "au".
cJSON* RenewingAccount(Call& call, const std::string& mi, const std::string& tm, const std::string& au) {
    for (cJSON* list : {NoAccountUsers(call.state), Users(call.state)}) {
        cJSON* user = nullptr;
        cJSON_ArrayForEach(user, list) {
            if (Md5Hex((Text(user, "name") + mi + tm).substr(0, 63)) == au) return user;
        }
    }
    return nullptr;
}

// Fresh no-account credentials for a client: its own entry is created or rotated, and the
// devices it bound under its previous name (or under the renewed one) move with it.
HttpResponse RenewNoAccount(Call& call) {
    const std::string mi = Text(call.body, "mi");
    if (mi.empty()) return Refuse(call, kResultFail, "\"mi\" (client ID) is missing");
    cJSON* from = RenewingAccount(call, mi, Text(call.body, "tm"), Text(call.body, "au"));
    if (from == nullptr) return Refuse(call, kResultUserPwd, "\"au\" matches no account for client " + mi);
    const std::string renewed = Text(from, "name");
    cJSON* entry = nullptr;
    cJSON* user = nullptr;
    cJSON_ArrayForEach(user, NoAccountUsers(call.state)) {
        if (Text(user, "clientId") == mi && Text(user, "name") != "noaccount_default") entry = user;
    }
    if (entry == nullptr) {
        entry = cJSON_CreateObject();
        cJSON_AddItemToArray(NoAccountUsers(call.state), entry);
        SetText(entry, "clientId", mi);
    }
    const std::string previous = Text(entry, "name");
    const std::string name = call.sim.token("na-", 10);
    SetText(entry, "name", name);
    SetText(entry, "password", call.sim.token("", 32));
    SetFlag(entry, "expired", false);
    cJSON* device = nullptr;
    cJSON_ArrayForEach(device, Devices(call.state)) {
        const std::string owner = Text(device, "owner");
        if ((!previous.empty() && owner == previous) || (owner == renewed && Text(device, "boundBy") == mi))
            SetText(device, "owner", name);
    }
    return Ok(call, Obj().str("u", name).str("p", Text(entry, "password")).release());
}

}  // namespace

Family AccountFamily() {
    return {{},
            {
                {"/v2/s", "t", "Register", Auth::None, Register},
                {"/v2/s", "t", "MobileInfo", Auth::Body, MobileInfo},
                {"/v2/s", "t", "UpdateNoAccountDevInfo", Auth::Body, BindNoAccountDevice},
                {"/v2/s", "t", "Cancelbinding", Auth::Body, CancelNoAccountDevice},
                {"/v2/s", "t", "UpdateNoAccount", Auth::None, RenewNoAccount},
            }};
}

}  // namespace cloudsim
