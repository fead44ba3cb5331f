#include "Calls.h"

#include <fnmatch.h>

#include <cstring>

#include "EditDistance.h"
#include "Json.h"

namespace cloudsim {

namespace {

// Which "Register" a body is: the login has no "sn"; with one it adds ("n" left out),
// renames ("n" given) or deletes ("n" empty) a device.
bool LoginForm(const cJSON* body) { return !Has(body, "sn"); }
bool AddForm(const cJSON* body) { return Has(body, "sn") && !Has(body, "n"); }
bool RenameForm(const cJSON* body) { return Has(body, "sn") && !Text(body, "n").empty(); }
bool DeleteForm(const cJSON* body) { return Has(body, "sn") && Has(body, "n") && Text(body, "n").empty(); }

struct CallRoute {
    const char* call;
    const char* method;
    const char* route;    // a segment in capitals stands for any one segment ("NAME", "SN")
    const char* command;  // "t"/"st" of an account command, or ""
    const char* form;     // what else tells the request apart, for the table; or ""
    bool (*matches)(const cJSON* body);
};

const CallRoute kCalls[] = {
    {"QUORVA_Login", "POST", "/v2/s", "Register", "without \"sn\"", LoginForm},
    {"QUORVA_ReportMobileInfo", "POST", "/v2/s", "MobileInfo", "", nullptr},
    {"QUORVA_NoAccountBinding", "POST", "/v2/s", "UpdateNoAccountDevInfo", "", nullptr},
    {"QUORVA_NoAccountCancel", "POST", "/v2/s", "Cancelbinding", "", nullptr},
    {"QUORVA_FindCloudDevList", "GET", "/v2/m", "", "", nullptr},
    {"QUORVA_FindCloudDevList_V30", "POST", "/v3/m", "", "", nullptr},
    {"QUORVA_GetDevInfoByRegCode", "GET", "/v3/m/CODE", "", "", nullptr},
    {"QUORVA_GetDevInfoByName", "GET", "/v2/m/NAME", "", "", nullptr},
    {"QUORVA_AddDevice", "POST", "/v2/s", "Register", "\"sn\" without \"n\"", AddForm},
    {"QUORVA_ModifyDevName", "POST", "/v2/s", "Register", "\"sn\" and \"n\"", RenameForm},
    {"QUORVA_ModifyShareDevName", "POST", "/v2/s", "ShareModify", "", nullptr},
    {"QUORVA_DeleteDevice", "POST", "/v2/s", "Register", "\"sn\" and an empty \"n\"", DeleteForm},
    {"QUORVA_DeleteBatchCloudDevice", "POST", "/v2/s", "BatchCancel", "", nullptr},
    {"QUORVA_FindCloudOrgList", "GET", "/v2/orgs", "", "", nullptr},
    {"QUORVA_AddCloudOrg", "POST", "/v2/s", "OrgAdd", "", nullptr},
    {"QUORVA_ModifyCloudOrg", "POST", "/v2/s", "OrgModify", "", nullptr},
    {"QUORVA_DeleteCloudOrg", "POST", "/v2/s", "OrgDel", "", nullptr},
    {"QUORVA_AddDeviceToOrg", "POST", "/v2/s", "OrgBindDevice", "", nullptr},
    {"QUORVA_FindDeviceChlList", "GET", "/KEVO/V1.0/Device/SN/ChannelList", "", "", nullptr},
    {"QUORVA_GetDevPopulation", "GET", "/v2/c", "", "", nullptr},
    {"QUORVA_GetDistributeInfo", "GET", "/KEVO/V1.0/Device/SN/DistributionConfig", "", "", nullptr},
    {"QUORVA_FindDevShareList", "GET", "/v2/m", "", "", nullptr},
    {"QUORVA_GetDevShareInfoByName", "GET", "/v2/m/NAME", "", "", nullptr},
    {"QUORVA_StartDeviceShare", "POST", "/v2/s", "ShareSet", "", nullptr},
    {"QUORVA_StopDeviceShare", "POST", "/v2/s", "ShareCancel", "", nullptr},
    {"QUORVA_StopBatchCloudDevShare", "POST", "/v2/s", "BatchShareCancel", "", nullptr},
    {"QUORVA_FindCloudShareRecordList", "GET", "/v2/p", "", "", nullptr},
    {"QUORVA_FindCloudDevShareRecordList", "GET", "/v4/p/NAME", "", "", nullptr},
    {"QUORVA_FindCloudDevShareRecordListByDynamic", "GET", "/v4/p/NAME", "", "", nullptr},
    {"QUORVA_SetDevChannelShare", "POST", "/v4/s", "ShareSetV2", "", nullptr},
    {"QUORVA_SetDevChannelShareByDynamic", "POST", "/v4/s", "ShareSetV2", "", nullptr},
    {"QUORVA_DeleteDevChannelShare", "POST", "/v4/s", "ShareCancelV2", "", nullptr},
    {"QUORVA_DeleteDevChannelShareByDynamic", "POST", "/v4/s", "ShareCancelV2", "", nullptr},
    {"QUORVA_GetLiveID", "GET", "/KEVO/V1.0/Device/SN/LiveID", "", "", nullptr},
    {"QUORVA_GetRtmpUrl", "GET", "/KEVO/V1.0/Live/ID/Pull/Addr", "", "", nullptr},
    {"QUORVA_StartPullStream", "POST", "/KEVO/V1.0/Live/ID/Pull/Status", "", "", nullptr},
    {"QUORVA_StopPullStream", "PUT", "/KEVO/V1.0/Live/ID/Pull/Status", "", "", nullptr},
    {"QUORVA_GetPushStreamStatus", "GET", "/KEVO/V1.0/Live/ID/Push/Status", "", "", nullptr},
    {"QUORVA_KeepAlivePullStream", "PUT", "/KEVO/V1.0/Live/CLIENT/Pull/Keepalive", "", "", nullptr},
    {"QUORVA_FindVideoTimeList", "GET", "/KEVO/V1.0/device/SN/ObjectTimeInfo", "", "", nullptr},
    {"QUORVA_GetVideoM3u8Info", "GET", "/KEVO/V1.0/Device/SN/StreamObjectInfo", "", "", nullptr},
    {"QUORVA_GetDeviceNatInfo", "GET", "/v2/m/NAME", "", "query type 0", nullptr},
    {"QUORVA_GetDeviceNatInfo", "GET", "/v4/m/NAME", "", "query type 1", nullptr},
    {"QUORVA_GetDeviceNatInfo", "GET", "/v6/m/NAME", "", "preset login", nullptr},
    {"QUORVA_GetDDNSInfo", "POST", "/ddns", "", "", nullptr},
};

// Functions that send nothing to the cloud, and where to look instead.
const char* const kNoRequest[][2] = {
    {"QUORVA_Init", ""},
    {"QUORVA_Cleanup", ""},
    {"QUORVA_SetClientID", ""},
    {"QUORVA_SetLogPath", ""},
    {"QUORVA_ConfigLogFile", ""},
    {"QUORVA_SetLogToFile", ""},
    {"QUORVA_SetWriteLogFlag", ""},
    {"QUORVA_DumpMemoryInfo", ""},
    {"QUORVA_Logout", ""},
    {"QUORVA_SetCloudTimeCallBack", ""},
    {"QUORVA_FindNextDevInfo", " (the list came with QUORVA_FindCloudDevList)"},
    {"QUORVA_FindNextDevInfo_V30", " (the list came with QUORVA_FindCloudDevList_V30)"},
    {"QUORVA_FindCloseDevList", ""},
    {"QUORVA_FindCloseDevList_V30", ""},
    {"QUORVA_FindNextCloudOrgInfo", " (the list came with QUORVA_FindCloudOrgList)"},
    {"QUORVA_FindCloseCloudOrgList", ""},
    {"QUORVA_FindNextCloudDevChlInfo", " (the list came with QUORVA_FindDeviceChlList)"},
    {"QUORVA_FindCloseCloudDevChlList", ""},
    {"QUORVA_FindNextDevShareInfo", " (the list came with QUORVA_FindDevShareList)"},
    {"QUORVA_FindCloseDevShareList", ""},
    {"QUORVA_FindNextCloudShareRecordInfo", " (the list came with QUORVA_FindCloudShareRecordList)"},
    {"QUORVA_FindCloseCloudShareRecordList", ""},
    {"QUORVA_FindNextCloudDevShareRecordInfo", " (the list came with QUORVA_FindCloudDevShareRecordList)"},
    {"QUORVA_FindCloseCloudDevShareRecordList", ""},
    {"QUORVA_AddKeepAlivePullStreamParam", " (QUORVA_KeepAlivePullStream sends the keepalive)"},
    {"QUORVA_DeleteKeepAlivePullStreamParam", ""},
    {"QUORVA_FindKeepAlivePullStreamParam", ""},
    {"QUORVA_CleanKeepAlivePullStreamParam", ""},
    {"QUORVA_FindNextVideoTime", " (the list came with QUORVA_FindVideoTimeList)"},
    {"QUORVA_FindCloseVideoTimeList", ""},
    {"QUORVA_SetT2UPayLoad", ""},
    {"QUORVA_Connect",
     " (it reads the NAT information it is given: fault QUORVA_GetDeviceNatInfo, or set the device's "
     "\"tunnel\" or \"online\" in the state)"},
    {"QUORVA_Disconnect", ""},
    {"QUORVA_GetNatIP", " (it asks the STUN server)"},
    {"QUORVA_GetNATType", " (it asks the NAT service)"},
};

// A route of the table as a glob: its capital segments stand for any one segment.
bool RouteMatches(const char* route, const std::string& path) {
    std::string glob;
    const char* p = route;
    while (*p != '\0') {
        const char* end = std::strchr(p + 1, '/');
        const std::string segment(p, end != nullptr ? end : p + std::strlen(p));
        bool placeholder = segment.size() > 1;
        for (size_t i = 1; i < segment.size(); ++i)
            placeholder = placeholder && ((segment[i] >= 'A' && segment[i] <= 'Z') || segment[i] == '_');
        // "KEVO" and "V1.0" are the cloud's own words, not placeholders.
        if (segment == "/KEVO") placeholder = false;
        glob += placeholder ? "/*" : segment;
        p += segment.size();
    }
    return ::fnmatch(glob.c_str(), path.c_str(), FNM_PATHNAME) == 0;
}

}  // namespace

std::set<std::string> CallsOf(const std::string& method, const std::string& path, const std::string& command,
                              const cJSON* body) {
    std::set<std::string> calls;
    for (const CallRoute& c : kCalls) {
        if (method != c.method || command != c.command || !RouteMatches(c.route, path)) continue;
        if (c.matches != nullptr && !c.matches(body)) continue;
        calls.insert(c.call);
    }
    return calls;
}

bool KnownCall(const std::string& call, std::string& why) {
    for (const CallRoute& c : kCalls) {
        if (call == c.call) return true;
    }
    for (const auto& none : kNoRequest) {
        if (call == none[0]) {
            why = call + " sends no request to the cloud" + none[1];
            return false;
        }
    }
    std::string nearest;
    size_t best = 4;  // farther names are no likely misspelling
    for (const CallRoute& c : kCalls) {
        const size_t d = quorva_tools::EditDistance(call, c.call, true);
        if (d < best) {
            best = d;
            nearest = c.call;
        }
    }
    why = "no SDK function \"" + call + "\" sends requests" +
          (nearest.empty() ? std::string(" (GET /_sim/calls lists those that do)") : "; did you mean " + nearest + "?");
    return false;
}

std::string CallsJson() {
    JsonPtr list(cJSON_CreateArray());
    for (const CallRoute& c : kCalls) {
        cJSON_AddItemToArray(list.get(), Obj()
                                             .str("call", c.call)
                                             .str("method", c.method)
                                             .str("route", c.route)
                                             .str("command", c.command)
                                             .str("form", c.form)
                                             .release());
    }
    return PrintJson(list.get());
}

}  // namespace cloudsim
