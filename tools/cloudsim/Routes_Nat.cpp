// How devices are reached: NAT information with port maps ("/v4/m/", and "/v6/m/" for the
// preset no-account login; "/v2/m/<name>" is served by the device family) and DDNS lookups.
#include "Model.h"

namespace cloudsim {

namespace {

HttpResponse NatInfo(Call& call) {
    cJSON* device = FindDevice(call.state, call.params["name"]);
    cJSON* data = cJSON_CreateArray();
    if (device != nullptr && Sees(call.state, device, call.userName))
        cJSON_AddItemToArray(data, LookupElement(call, device));
    return Ok(call, data);
}

// The DDNS server signs with a service tag: "p" is the digest of the tag and the name.
HttpResponse DdnsLookup(Call& call) {
    if (!cJSON_IsObject(call.body)) return HttpError(call, 400, "a DDNS request is a JSON object body");
    if (Text(call.body, "t") != "GetDevInfo")
        return HttpError(call, 400, "unknown DDNS request \"" + Text(call.body, "t") + "\"");
    const std::string name = Text(call.body, "n");
    if (Md5Hex((Text(call.body, "u") + name).substr(0, 63)) != Text(call.body, "p"))
        return Refuse(call, kResultUserPwd, "DDNS signature does not match");
    const cJSON* entry = FindByText(ArrayOf(call.state, "ddns"), "name", name);
    if (entry == nullptr) return Refuse(call, kResultUnknownDevice, "no DDNS name " + name);
    return Ok(call, Obj().str("ip", Text(entry, "ip")).str("np", Text(entry, "ports")).release());
}

}  // namespace

Family NatFamily() {
    return {{
                {"GET", "/v4/m/:name", Auth::Basic, NatInfo},
                {"GET", "/v6/m/:name", Auth::Basic, NatInfo},
                {"POST", "/ddns", Auth::None, DdnsLookup},
            },
            {}};
}

}  // namespace cloudsim
