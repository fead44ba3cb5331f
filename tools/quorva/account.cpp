// Login and logout, mobile information, no-account binding, the allocation dump, versions.
#include <cstring>

#include "cli.h"

namespace quorva {
namespace {

// Makes no library call of its own; it reports the options of the login that its table entry asks
// for through Needs::Login. With no user set, the sentence says "the preset user" while the record
// carries the empty user text.
int RunLogin(Session& s) {
    s.out.done(s.cmd->name,
               "logged in to " + s.opts.cloud + " as " + (s.opts.user.empty() ? "the preset user" : s.opts.user),
               Record().text("cloud", s.opts.cloud).text("user", s.opts.user).flag("preset", s.opts.preset));
    return 0;
}

int RunLogout(Session& s) {
    if (!QUORVA_Logout(s.login)) return s.fail("QUORVA_Logout");
    // Cleared only after a successful logout, so the ended handle is not used again; on failure
    // the session keeps its login.
    s.login = nullptr;
    s.out.done(s.cmd->name, "logged out of " + s.opts.cloud, Record().text("cloud", s.opts.cloud));
    return 0;
}

// Sends the phone's details and prints the limits that come back from the same call. The text
// options are optional and default to empty.
int RunMobile(Session& s) {
    QUORVA_MOBILE_INFO_S info{};
    CopyField(info.szPm, s.get("--pm", ""), "--pm");
    CopyField(info.szMo, s.get("--mo", ""), "--mo");
    CopyField(info.szMv, s.get("--mv", ""), "--mv");
    CopyField(info.szJn, s.get("--jn", ""), "--jn");
    CopyField(info.szAl, s.get("--al", ""), "--al");
    CopyField(info.szV, s.get("--app-version", ""), "--app-version");
    // The flags carry no value: being present on the command line gives 1, being absent gives 0.
    info.dwDf = s.has("--df") ? 1 : 0;
    info.dwJf = s.has("--jf") ? 1 : 0;
    info.dwPf = s.has("--pf") ? 1 : 0;
    // This call takes no login handle, so the ID is not tied to the request by an argument; it has
    // to be set before the report that should carry it.
    if (auto id = s.get("--client-id")) QUORVA_SetClientID(id->c_str());
    QUORVA_CLOUD_LIMIT_INFO_S limits{};
    if (!QUORVA_ReportMobileInfo(s.login, &info, &limits)) return s.fail("QUORVA_ReportMobileInfo");
    s.out.record(s.cmd->name, Record().number("tu", limits.dwTu).number("rt", limits.dwRt).number("pn", limits.dwPn));
    return 0;
}

// Does the work of both bind and unbind, which differ only in the library call, the name given on
// failure and the verb in the output.
int RunBinding(Session& s, bool bind) {
    QUORVA_NO_ACCOUNT_INFO_S info{};
    std::string serial = s.arg(0, "SERIAL");
    CopyField(info.szDeviceSN, serial, "SERIAL");
    // Only bind's table entry lists --name; for unbind the empty default applies.
    CopyField(info.szDevName, s.get("--name", ""), "--name");
    if (auto id = s.get("--client-id")) QUORVA_SetClientID(id->c_str());
    int ok = bind ? QUORVA_NoAccountBinding(s.login, &info) : QUORVA_NoAccountCancel(s.login, &info);
    if (!ok) return s.fail(bind ? "QUORVA_NoAccountBinding" : "QUORVA_NoAccountCancel");
    s.out.done(s.cmd->name, (bind ? "bound " : "released ") + serial, Record().text("serial", serial));
    return 0;
}

// Table handlers take just the Session, so these two wrappers fix the direction.
int RunBind(Session& s) { return RunBinding(s, true); }
int RunUnbind(Session& s) { return RunBinding(s, false); }

// The dump call returns nothing to its caller. Its result is picked up from the library's log file
// instead, which is why the command cannot work with the log off.
int RunMemory(Session& s) {
    if (s.logFile.empty()) return s.failText("the library's log is off, so there is nothing to show");
    // The size has to be taken before the dump, as it marks where new text begins: with a log of
    // 4000 bytes, reading starts at offset 4000 and older lines stay out of the list.
    long long from = FileSize(s.logFile);
    QUORVA_DumpMemoryInfo();
    std::vector<Record> rows;
    for (const std::string& line : LogLinesSince(s.logFile, from)) rows.push_back(Record().text("line", line));
    s.out.list(s.cmd->name, rows);
    return 0;
}

// The shell itself is run by main; a shell line naming it lands here.
int RunShell(Session& s) { return s.failText("already in a shell"); }

// The sdk entry appears only when the SDK's headers define a version string; otherwise the record
// holds the tool's version alone.
int RunVersion(Session& s) {
    Record r;
    r.text("quorva", QUORVA_TOOL_VERSION);
#ifdef QUORVA_VERSION_STR
    r.text("sdk", QUORVA_VERSION_STR);
#endif
    s.out.record(s.cmd->name, r);
    return 0;
}

}  // namespace

// Each entry gives, in order, the name, the positional argument, the help text, the options, an
// example, what must be in place before the handler runs, and the handler. An option whose second
// field is nullptr is a flag that its handler reads with has(), as with --df; the others name a
// value. A new option has to be spelled the same here and in its handler.
std::vector<Command> AccountCommands() {
    return {
        {"login",
         "",
         "log in and report the account (a shell keeps the login)",
         {},
         "quorva --cloud http://127.0.0.1:8080 --user demo --password-file pw.txt login",
         Needs::Login,
         RunLogin},
        {"logout",
         "",
         "end the login",
         {},
         "echo logout | quorva --cloud URL --user demo shell",
         Needs::Login,
         RunLogout},
        {"mobile",
         "",
         "report the phone's details and show the account's limits",
         {{"--pm", "TEXT", "phone model"},
          {"--mo", "TEXT", "operating system"},
          {"--mv", "TEXT", "operating system version"},
          {"--jn", "TEXT", "jn text"},
          {"--al", "TEXT", "al text"},
          {"--app-version", "TEXT", "application version (sent as v)"},
          {"--df", nullptr, "set the df flag"},
          {"--jf", nullptr, "set the jf flag"},
          {"--pf", nullptr, "set the pf flag"},
          {"--client-id", "ID", "client ID sent with the report"}},
         "quorva --cloud URL --user demo mobile --pm Pixel --mo android --mv 14",
         Needs::Login,
         RunMobile},
        {"bind",
         "SERIAL",
         "bind a device to the preset no-account user",
         {{"--name", "NAME", "device name"}, {"--client-id", "ID", "client ID sent with the request"}},
         "quorva --cloud URL bind SN0001 --name 'Front door'",
         Needs::PresetLogin,
         RunBind},
        {"unbind",
         "SERIAL",
         "release a device from the preset no-account user",
         {{"--client-id", "ID", "client ID sent with the request"}},
         "quorva --cloud URL unbind SN0001",
         Needs::PresetLogin,
         RunUnbind},
        {"shell",
         "",
         "run commands read from stdin, one a line, in one login",
         {},
         "printf 'keepalive add REQ-1=LIVE-1\\nkeepalive run\\nlogout\\n' | quorva --cloud URL --user demo shell",
         Needs::Nothing,
         RunShell},
        {"memory",
         "",
         "list the library's live allocations (from its log)",
         {},
         "quorva memory",
         Needs::Nothing,
         RunMemory},
        {"version", "", "show the versions of the tool and the SDK", {}, "quorva version", Needs::Nothing, RunVersion},
    };
}

}  // namespace quorva
