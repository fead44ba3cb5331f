// Device shares and share records.
#include <algorithm>
#include <sstream>

#include "cli.h"

namespace quorva {
namespace {

// Lists, shows, starts and stops device shares and lists share records. The Run functions fill the
// library's structs from the arguments, make the call, and turn the results into Records for the
// session's output. Several structs hold pointers into local vectors, which must stay alive and
// keep their place until the results have been read. Starting and batch stopping also report a
// result per target, which TargetRows turns into rows and a count of refusals. RunRecords handles
// its own login, because one of its forms works without one.
constexpr unsigned kMaxShareUsers = 64;

// Reads dwShareUserNum entries through pstShareUser, so the caller must still hold that buffer.
// The names are copied into strings, so the record remains valid when the buffer is reused.
Record ShareRecord(const QUORVA_DEV_SHARE_INFO_S& d) {
    std::vector<Record> users;
    for (unsigned i = 0; i < d.dwShareUserNum; ++i)
        users.push_back(Record().text("user", d.pstShareUser[i].szShareUser));
    return Record()
        .text("user_name", d.szDevUserName)
        .flag("shared", d.dwShareFlag != 0)
        .time("time", d.llDevTime)
        .text("so", d.szSO)
        .list("users", users);
}

int RunShares(Session& s) {
    std::vector<QUORVA_SHARE_USER_S> users(kMaxShareUsers);
    return ListAll<QUORVA_DEV_SHARE_INFO_S>(s, "QUORVA_FindDevShareList", QUORVA_FindDevShareList(s.login),
                                            QUORVA_FindNextDevShareInfo, QUORVA_FindCloseDevShareList, ShareRecord,
                                            [&](QUORVA_DEV_SHARE_INFO_S& d) {
                                                d.dwShareUserNum = kMaxShareUsers;
                                                d.pstShareUser = users.data();
                                            });
}

int RunShow(Session& s) {
    std::vector<QUORVA_SHARE_USER_S> users(kMaxShareUsers);
    QUORVA_DEV_SHARE_INFO_S d{};
    d.dwShareUserNum = kMaxShareUsers;
    d.pstShareUser = users.data();
    if (!QUORVA_GetDevShareInfoByName(s.login, s.arg(0, "DEVICE").c_str(), &d)) {
        // For QUORVA_ERR_NO_DATA the "not found" text replaces the general detail, including any
        // reason from the log.
        return s.fail("QUORVA_GetDevShareInfoByName", "device \"" + s.arg(0, "DEVICE") + "\"",
                      {{QUORVA_ERR_NO_DATA, "device \"" + s.arg(0, "DEVICE") + "\" not found"}});
    }
    s.out.record(s.cmd->name, ShareRecord(d));
    return 0;
}

std::vector<Record> TargetRows(const std::string& device, const QUORVA_SHARE_TARGET_S* targets, size_t n,
                               size_t& refused) {
    std::vector<Record> rows;
    for (size_t i = 0; i < n; ++i) {
        // Adds to the caller's counter and does not reset it, so RunStopBatch can sum over several
        // devices. The caller must start it at zero.
        refused += targets[i].dwResult != 0;
        rows.push_back(Record()
                           .text("user_name", device)
                           .text("target", targets[i].szTargetName)
                           .number("result", targets[i].dwResult)
                           .text("result_name", targets[i].dwResult ? QUORVA_ErrorName(targets[i].dwResult) : "ok"));
    }
    return rows;
}

int RunStart(Session& s) {
    const std::string& device = s.arg(0, "DEVICE");
    // Called only for its exception when no account is given. After it, positional has at least
    // two entries, so the vector below has at least one target.
    s.arg(1, "ACCOUNT...");
    std::vector<QUORVA_SHARE_TARGET_S> targets(s.positional.size() - 1);
    // Target i comes from argument i + 1, as argument 0 is the device. For "camera-01 alice bob"
    // there are two targets.
    for (size_t i = 0; i < targets.size(); ++i) CopyField(targets[i].szTargetName, s.positional[i + 1], "ACCOUNT");
    QUORVA_DEV_SHARE_CFG_S cfg{};
    CopyField(cfg.szDevUserName, device, "DEVICE");
    CopyField(cfg.szDevUserAuth, s.get("--auth", ""), "--auth");
    CopyField(cfg.szSd, s.get("--sd", ""), "--sd");
    cfg.dwSdt = static_cast<unsigned>(s.number("--sdt", 0));
    cfg.dwSize = static_cast<unsigned>(targets.size());
    cfg.pstShareTarget = targets.data();
    // A failure here concerns the whole request. When the call succeeds, single targets may still
    // be refused, and their dwResult values in targets are read below.
    if (!QUORVA_StartDeviceShare(s.login, &cfg)) return s.fail("QUORVA_StartDeviceShare", "device \"" + device + "\"");
    size_t refused = 0;
    std::vector<Record> rows = TargetRows(device, targets.data(), targets.size(), refused);
    s.out.list(s.cmd->name, rows, refused == 0);
    return s.refused(refused, targets.size());
}

int RunStop(Session& s) {
    const std::string& device = s.arg(0, "DEVICE");
    auto target = s.get("--target");
    // The flag tells the library whether an account is named. Without --target it is 0 with an
    // empty name, and sharing stops entirely.
    if (!QUORVA_StopDeviceShare(s.login, device.c_str(), target ? 1 : 0, target ? target->c_str() : "")) {
        return s.fail("QUORVA_StopDeviceShare", "device \"" + device + "\"");
    }
    s.out.done(s.cmd->name, "stopped sharing " + device + (target ? " with " + *target : std::string()),
               Record().text("user_name", device).text("target", target.value_or("")));
    return 0;
}

// DEVICE[:ACCOUNT,ACCOUNT...] per argument.
int RunStopBatch(Session& s) {
    s.arg(0, "DEVICE[:ACCOUNT,...]...");
    size_t n = s.positional.size();
    std::vector<QUORVA_BATCH_DEV_SHARE_ITEM_S> items(n);
    // Sized in full at the start, so the inner vectors stay in place while the items point into
    // them.
    std::vector<std::vector<QUORVA_SHARE_TARGET_S>> targets(n);
    for (size_t i = 0; i < n; ++i) {
        const std::string& a = s.positional[i];
        size_t colon = a.find(':');
        // Without a colon, find returns npos and substr takes the whole argument as the device
        // name.
        CopyField(items[i].szDevUserName, a.substr(0, colon), "DEVICE");
        if (colon != std::string::npos) {
            std::stringstream names(a.substr(colon + 1));
            std::string name;
            // "camera-01:alice,bob" gives two targets. "nvr-02:" gives none, since there is
            // nothing after the colon to read, and is treated like "nvr-02".
            while (std::getline(names, name, ',')) {
                targets[i].emplace_back();
                CopyField(targets[i].back().szTargetName, name, "ACCOUNT");
            }
        }
        items[i].dwTargetNum = static_cast<unsigned>(targets[i].size());
        // Taken only after the names are complete, because emplace_back may move the elements and
        // leave an earlier pointer dangling.
        items[i].pstShareTarget = targets[i].empty() ? nullptr : targets[i].data();
    }
    QUORVA_BATCH_DEV_SHARE_LIST_S list{};
    list.dwOf = s.has("--targets-only") ? 1 : 0;
    list.dwDevNum = static_cast<unsigned>(n);
    list.pstDevShareItem = items.data();
    if (!QUORVA_StopBatchCloudDevShare(s.login, &list)) return s.fail("QUORVA_StopBatchCloudDevShare");
    std::vector<Record> rows;
    size_t refused = 0, all = 0;
    for (size_t i = 0; i < n; ++i) {
        // A device without listed accounts has no target result to show, so the success of the
        // whole call stands for it as one "ok" row. TargetRows then adds nothing for it.
        if (targets[i].empty())
            rows.push_back(Record()
                               .text("user_name", items[i].szDevUserName)
                               .text("target", "")
                               .number("result", 0)
                               .text("result_name", "ok"));
        for (const Record& r : TargetRows(items[i].szDevUserName, targets[i].data(), targets[i].size(), refused))
            rows.push_back(r);
        // Counts rows, not devices: "camera-01:alice,bob nvr-02" makes 2 + 1 = 3, the total that
        // refused() reports against.
        all += std::max<size_t>(1, targets[i].size());
    }
    s.out.list(s.cmd->name, rows, refused == 0);
    return s.refused(refused, all);
}

Record AccountRecordRow(const QUORVA_SHARE_RECORD_S& r) {
    return Record()
        .text("user_name", r.szDevUserName)
        .text("name", r.szDevName)
        .time("time", r.llDevTime)
        .text("stu", r.szStu)
        .text("stm", r.szStm)
        .text("ste", r.szSte)
        .text("du", r.szDu)
        .text("sd", r.szSd);
}

Record DeviceRecordRow(const QUORVA_DEV_SHARE_RECORD_S& r) {
    return Record()
        .text("stu", r.szStu)
        .text("stm", r.szStm)
        .text("ste", r.szSte)
        .number("sdt", r.llSdt)
        .number("sdte", r.llSdte)
        .text("sp", r.szSp)
        .number("ch", r.llCh)
        .text("chn", r.szChn)
        .text("sd", r.szSd);
}

// Picks one of three queries: account records, one device's records after a login, or one device's
// records with credentials sent along. Login is called only on the first two paths, and its
// nonzero result ends the command.
int RunRecords(Session& s) {
    auto device = s.get("--device");
    if (!device) {
        if (int rc = Login(s, false)) return rc;
        return ListAll<QUORVA_SHARE_RECORD_S>(
            s, "QUORVA_FindCloudShareRecordList", QUORVA_FindCloudShareRecordList(s.login),
            QUORVA_FindNextCloudShareRecordInfo, QUORVA_FindCloseCloudShareRecordList, AccountRecordRow);
    }
    QUORVA_DEV_SHARE_RECORD_INFO_S info{};
    void* find;
    if (s.has("--dynamic")) {
        // Without a login, the address and user are checked here, before password() might prompt
        // for something that could not be used.
        if (s.opts.cloud.empty()) throw UsageError("missing option --cloud");
        if (s.opts.user.empty()) throw UsageError("missing option --user");
        std::string password = s.password();
        find = QUORVA_FindCloudDevShareRecordListByDynamic(s.opts.cloud.c_str(), s.opts.user.c_str(), password.c_str(),
                                                           device->c_str(), &info);
    } else {
        if (int rc = Login(s, false)) return rc;
        find = QUORVA_FindCloudDevShareRecordList(s.login, device->c_str(), &info);
    }
    // Both device queries give a handle that is walked and closed by the same functions, so they
    // share this call.
    return ListAll<QUORVA_DEV_SHARE_RECORD_S>(s, "QUORVA_FindCloudDevShareRecordList", find,
                                              QUORVA_FindNextCloudDevShareRecordInfo,
                                              QUORVA_FindCloseCloudDevShareRecordList, DeviceRecordRow);
}

}  // namespace

// "records" is declared Needs::Nothing because RunRecords calls Login itself where required;
// declaring Needs::Login would defeat --dynamic. That flag names --device in its last field, in
// line with RunRecords, which looks at it only when a device is given.
std::vector<Command> ShareCommands() {
    return {
        {"shares",
         "",
         "list the account's shared devices and who they are shared with",
         {},
         "quorva --cloud URL --user demo shares",
         Needs::Login,
         RunShares},
        {"share show",
         "DEVICE",
         "show how one device is shared",
         {},
         "quorva --cloud URL --user demo share show camera-01",
         Needs::Login,
         RunShow},
        {"share start",
         "DEVICE ACCOUNT...",
         "share a device with other accounts",
         {{"--sdt", "N", "sdt number sent with the share (default 0)"},
          {"--auth", "TEXT", "device user authority text"},
          {"--sd", "TEXT", "sd text"}},
         "quorva --cloud URL --user demo share start camera-01 alice bob",
         Needs::Login,
         RunStart},
        {"share stop",
         "DEVICE",
         "stop sharing a device (with one account, or entirely)",
         {{"--target", "ACCOUNT", "stop sharing with this account only"}},
         "quorva --cloud URL --user demo share stop camera-01 --target alice",
         Needs::Login,
         RunStop},
        {"share stop-batch",
         "DEVICE[:ACCOUNT,...]...",
         "stop the sharing of several devices",
         {{"--targets-only", nullptr, "stop sharing with the listed accounts only"}},
         "quorva --cloud URL --user demo share stop-batch --targets-only camera-01:alice,bob nvr-02:carol",
         Needs::Login,
         RunStopBatch},
        {"records",
         "",
         "list share records (of the account, or of one device)",
         {{"--device", "DEVICE", "the records of this device"},
          {"--dynamic", nullptr, "ask without a login (credentials sent with the request)", nullptr, "--device"}},
         "quorva --cloud URL --user demo records --device camera-01",
         Needs::Nothing,
         RunRecords},
    };
}

}  // namespace quorva
