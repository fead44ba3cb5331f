// Device lists (whole or paged), lookup and editing.
#include <sstream>

#include "cli.h"

namespace quorva {

// portName: "port" for the device's own port, as the lists give it; the lookup by name gives
// the first port of the device's port map there ("mapped_port", as nat-info's "mapped").
Record DeviceRecord(const QUORVA_CLOUD_DEV_INFO_S& d, bool paged, const char* portName = "port") {
    Record r;
    if (paged) {
        // The paged list's "n" is the device's user name and "n2" its display name.
        r.number("id", d.dwDevID).text("user_name", d.szDevName).text("name", d.szDevName2);
    } else {
        r.text("user_name", d.szDevUserName).text("name", d.szDevName);
    }
    r.text("serial", d.szDevSN).text("ip", d.szDevIP);
    if (!paged) r.number(portName, d.dwDevPort);
    r.flag("online", d.dwOnline != 0).number("type", d.dwDevType).number("org_id", d.dwOrgID);
    if (paged) {
        r.flag("shared", d.dwShareFlag != 0).time("time", d.llDevTime).text("so", d.szSO).number("cos", d.dwCOS);
    } else {
        r.number("cm", d.dwCM).number("df", d.dwDF);
    }
    return r.text("t", d.szT);
}

namespace {

// "TYPE:DATA:COND[,TYPE:DATA:COND...]" into the page condition's query items.
void ParseQueries(const std::string& text, QUORVA_PAGE_FIND_COND_S& cond) {
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        int t, d, c;
        char tail;
        if (std::sscanf(item.c_str(), "%d:%d:%d%c", &t, &d, &c, &tail) != 3) {
            throw UsageError("--query wants TYPE:DATA:COND items, not \"" + Printable(item) + "\"");
        }
        if (cond.dwQueryNum >= QUORVA_MAX_PAGE_QUERY_ITEM) {
            throw UsageError("--query takes at most " + std::to_string(QUORVA_MAX_PAGE_QUERY_ITEM) + " items");
        }
        QUORVA_PAGE_QUERY_ITEM_S& q = cond.astQueryItem[cond.dwQueryNum++];
        q.dwQueryType = t, q.dwQueryData = d, q.dwQueryCond = c;
    }
}

void CheckDevices(Session& s) {
    QUORVA_PAGE_FIND_COND_S cond{};
    if (auto q = s.get("--query")) ParseQueries(*q, cond);
}

// Only the paged branch reads --start, --count and --query; the plain list takes no condition.
int RunDevices(Session& s) {
    if (!s.has("--paged")) {
        // The find runs while ListAll's arguments are built. On a null handle ListAll reads the
        // last error, so no other SDK call may come between the two.
        return ListAll<QUORVA_CLOUD_DEV_INFO_S>(
            s, "QUORVA_FindCloudDevList", QUORVA_FindCloudDevList(s.login), QUORVA_FindNextDevInfo,
            QUORVA_FindCloseDevList, [](const QUORVA_CLOUD_DEV_INFO_S& d) { return DeviceRecord(d, false); });
    }
    QUORVA_PAGE_FIND_COND_S cond{};
    // 0x7FFFFFFF is the largest int, so the cast cannot turn an accepted number negative.
    cond.dwStart = static_cast<int>(s.number("--start", 0, 0x7FFFFFFF));
    cond.dwQuantity = static_cast<int>(s.number("--count", 20, 0x7FFFFFFF));
    if (auto q = s.get("--query")) ParseQueries(*q, cond);
    return ListAll<QUORVA_CLOUD_DEV_INFO_S>(
        s, "QUORVA_FindCloudDevList_V30", QUORVA_FindCloudDevList_V30(s.login, &cond), QUORVA_FindNextDevInfo_V30,
        QUORVA_FindCloseDevList_V30, [](const QUORVA_CLOUD_DEV_INFO_S& d) { return DeviceRecord(d, true); });
}

int RunShow(Session& s) {
    QUORVA_CLOUD_DEV_INFO_S d{};
    const char* portName = "port";
    if (auto code = s.get("--reg-code")) {
        if (!QUORVA_GetDevInfoByRegCode(s.login, code->c_str(), &d)) {
            return s.fail("QUORVA_GetDevInfoByRegCode", "register code \"" + *code + "\"",
                          {{QUORVA_ERR_NO_DATA, "no device has the register code \"" + *code + "\""}});
        }
    } else if (!QUORVA_GetDevInfoByName(s.login, s.arg(0, "DEVICE").c_str(), &d)) {
        return s.fail("QUORVA_GetDevInfoByName", "device \"" + s.arg(0, "DEVICE") + "\"",
                      {{QUORVA_ERR_NO_DATA, "device \"" + s.arg(0, "DEVICE") + "\" not found"}});
    } else {
        portName = "mapped_port";
    }
    s.out.record(s.cmd->name, DeviceRecord(d, false, portName));
    return 0;
}

void CheckShow(Session& s) {
    if (s.positional.empty() == !s.get("--reg-code")) throw UsageError("device show takes DEVICE or --reg-code CODE");
}

int RunAdd(Session& s) {
    QUORVA_CLOUD_DEV_BASE_S base{};
    if (!QUORVA_AddDevice(s.login, s.arg(0, "REGISTER_CODE").c_str(), s.arg(1, "NAME").c_str(), &base)) {
        return s.fail("QUORVA_AddDevice", "register code \"" + s.arg(0, "REGISTER_CODE") + "\"",
                      {{QUORVA_ERR_CLOUD_RESULT_18, "register code \"" + s.arg(0, "REGISTER_CODE") +
                                                        "\": the cloud says the device is bound to another account"}});
    }
    s.out.record(s.cmd->name, Record()
                                  .text("user_name", base.szDevUserName)
                                  .text("name", base.szDevName)
                                  .text("serial", base.szDevSN)
                                  .text("time", base.szDevTime));
    return 0;
}

// Renaming and deleting look the device up in the login's device cache: fill it first.
int FillDeviceCache(Session& s) {
    void* find = QUORVA_FindCloudDevList(s.login);
    if (!find) return s.fail("QUORVA_FindCloudDevList", "listing the devices");
    QUORVA_FindCloseDevList(find);
    return 0;
}

int RunRename(Session& s) {
    const std::string& device = s.arg(0, "DEVICE");
    const std::string& name = s.arg(1, "NAME");
    if (s.has("--shared")) {
        if (!QUORVA_ModifyShareDevName(s.login, device.c_str(), name.c_str()))
            return s.fail("QUORVA_ModifyShareDevName", "shared device \"" + device + "\"");
    } else {
        if (FillDeviceCache(s)) return 1;
        if (!QUORVA_ModifyDevName(s.login, device.c_str(), name.c_str())) {
            return s.fail("QUORVA_ModifyDevName", "device \"" + device + "\"");
        }
    }
    s.out.done(s.cmd->name, "renamed " + device + " to \"" + name + "\"",
               Record().text("user_name", device).text("name", name));
    return 0;
}

int RunDelete(Session& s) {
    const std::string& device = s.arg(0, "DEVICE");
    if (FillDeviceCache(s)) return 1;
    if (!QUORVA_DeleteDevice(s.login, device.c_str()))
        return s.fail("QUORVA_DeleteDevice", "device \"" + device + "\"");
    s.out.done(s.cmd->name, "deleted " + device, Record().text("user_name", device));
    return 0;
}

int RunDeleteBatch(Session& s) {
    s.arg(0, "DEVICE...");
    std::vector<QUORVA_BATCH_DEV_ITEM_S> items(s.positional.size());
    for (size_t i = 0; i < items.size(); ++i) CopyField(items[i].szDevUserName, s.positional[i], "DEVICE");
    QUORVA_BATCH_DEV_LIST_S list{static_cast<unsigned>(items.size()), items.data()};
    if (!QUORVA_DeleteBatchCloudDevice(s.login, &list)) return s.fail("QUORVA_DeleteBatchCloudDevice");
    std::vector<Record> rows;
    size_t refused = 0;
    for (const auto& it : items) {
        refused += it.dwResult != 0;
        rows.push_back(Record()
                           .text("user_name", it.szDevUserName)
                           .number("result", it.dwResult)
                           .text("result_name", it.dwResult ? QUORVA_ErrorName(it.dwResult) : "deleted"));
    }
    s.out.list(s.cmd->name, rows, refused == 0);
    return s.refused(refused, items.size());
}

}  // namespace

std::vector<Command> DeviceCommands() {
    return {
        {"devices",
         "",
         "list the account's devices",
         {{"--paged", nullptr, "fetch one page (the paged list's fields)"},
          {"--start", "N", "index of the first device (default 0)", nullptr, "--paged", 0x7FFFFFFF},
          {"--count", "N", "page size (default 20)", nullptr, "--paged", 0x7FFFFFFF},
          {"--query", "T:D:C,...", "query items (type, data, condition)", nullptr, "--paged"}},
         "quorva --cloud URL --user demo devices --json",
         Needs::Login,
         RunDevices,
         CheckDevices},
        {"device show",
         "[DEVICE]",
         "show one device by name (or by register code)",
         {{"--reg-code", "CODE", "look the device up by its register code"}},
         "quorva --cloud URL --user demo device show camera-01",
         Needs::Login,
         RunShow,
         CheckShow},
        {"device add",
         "REGISTER_CODE NAME",
         "bind a device to the account by its register code",
         {},
         "quorva --cloud URL --user demo device add RC-0003 'Garage'",
         Needs::Login,
         RunAdd},
        {"device rename",
         "DEVICE NAME",
         "rename a device",
         {{"--shared", nullptr, "the device is shared to this account"}},
         "quorva --cloud URL --user demo device rename camera-01 'Front gate'",
         Needs::Login,
         RunRename},
        {"device delete",
         "DEVICE",
         "unbind a device from the account",
         {},
         "quorva --cloud URL --user demo device delete camera-01",
         Needs::Login,
         RunDelete},
        {"device delete-batch",
         "DEVICE...",
         "unbind several devices; shows each one's result",
         {},
         "quorva --cloud URL --user demo device delete-batch camera-01 nvr-02",
         Needs::Login,
         RunDeleteBatch},
    };
}

}  // namespace quorva
