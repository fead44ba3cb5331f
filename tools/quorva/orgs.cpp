// Organisations: list, add, rename, delete, move a device in.
#include "cli.h"

namespace quorva {
namespace {

// Lists and edits the account's organisations through the logged-in SDK session. Listing gives
// ListAll the find, next and close functions plus a conversion from SDK entry to Record. The
// editing commands read their arguments, make one SDK call with s.login, and return s.fail if it
// reports failure, so success is printed only after the call has succeeded. OrgCommands binds
// these functions to their command names and help.
int RunOrgs(Session& s) {
    return ListAll<QUORVA_CLOUD_ORG_INFO_S>(
        s, "QUORVA_FindCloudOrgList", QUORVA_FindCloudOrgList(s.login), QUORVA_FindNextCloudOrgInfo,
        QUORVA_FindCloseCloudOrgList, [](const QUORVA_CLOUD_ORG_INFO_S& o) {
            return Record().number("id", o.dwOrgID).number("parent_id", o.dwParentID).text("name", o.szOrgName);
        });
}

// Shared by rename, delete and add-device, which all take the organisation id as a number; callers
// pass its position, 0 in each case.
unsigned OrgId(Session& s, size_t index) { return static_cast<unsigned>(s.argNumber(index, "ORG_ID")); }

int RunAdd(Session& s) {
    const std::string& name = s.arg(0, "NAME");
    // Without --parent the new organisation is created under parent 0.
    unsigned parent = static_cast<unsigned>(s.number("--parent", 0));
    // Filled in by the SDK call, so it is meaningful only once that call has succeeded.
    unsigned id = 0;
    if (!QUORVA_AddCloudOrg(s.login, parent, name.c_str(), &id)) return s.fail("QUORVA_AddCloudOrg");
    s.out.record(s.cmd->name, Record().number("id", id).number("parent_id", parent).text("name", name));
    return 0;
}

int RunRename(Session& s) {
    unsigned id = OrgId(s, 0);
    const std::string& name = s.arg(1, "NAME");
    if (!QUORVA_ModifyCloudOrg(s.login, id, name.c_str())) return s.fail("QUORVA_ModifyCloudOrg");
    s.out.done(s.cmd->name, "renamed organisation " + std::to_string(id) + " to \"" + name + "\"",
               Record().number("id", id).text("name", name));
    return 0;
}

int RunDelete(Session& s) {
    unsigned id = OrgId(s, 0);
    // Handed to the SDK as given; nothing here interprets the number.
    unsigned mode = static_cast<unsigned>(s.number("--mode", 0));
    if (!QUORVA_DeleteCloudOrg(s.login, id, mode)) return s.fail("QUORVA_DeleteCloudOrg");
    s.out.done(s.cmd->name, "deleted organisation " + std::to_string(id), Record().number("id", id));
    return 0;
}

int RunAddDevice(Session& s) {
    unsigned id = OrgId(s, 0);
    // Zeroed first because only the serial is set; the remaining fields go to the SDK as zeros.
    QUORVA_CLOUD_DEV_BASE_S dev{};
    const std::string& serial = s.arg(1, "SERIAL");
    CopyField(dev.szDevSN, serial, "SERIAL");
    if (!QUORVA_AddDeviceToOrg(s.login, &dev, id)) return s.fail("QUORVA_AddDeviceToOrg");
    s.out.done(s.cmd->name, "moved " + serial + " into organisation " + std::to_string(id),
               Record().number("id", id).text("serial", serial));
    return 0;
}

}  // namespace

// Every entry is Needs::Login because each function passes s.login to the SDK. The argument names
// in the help follow the positions the functions read, for example ORG_ID at 0 and NAME at 1 for
// rename.
std::vector<Command> OrgCommands() {
    return {
        {"orgs",
         "",
         "list the account's organisations",
         {},
         "quorva --cloud URL --user demo orgs",
         Needs::Login,
         RunOrgs},
        {"org add",
         "NAME",
         "create an organisation",
         {{"--parent", "ID", "parent organisation (default 0)"}},
         "quorva --cloud URL --user demo org add 'Warehouse' --parent 1",
         Needs::Login,
         RunAdd},
        {"org rename",
         "ORG_ID NAME",
         "rename an organisation",
         {},
         "quorva --cloud URL --user demo org rename 2 'Depot'",
         Needs::Login,
         RunRename},
        {"org delete",
         "ORG_ID",
         "delete an organisation",
         {{"--mode", "N", "deletion mode passed to the cloud (default 0)"}},
         "quorva --cloud URL --user demo org delete 2",
         Needs::Login,
         RunDelete},
        {"org add-device",
         "ORG_ID SERIAL",
         "move a device into an organisation",
         {},
         "quorva --cloud URL --user demo org add-device 2 SN0001",
         Needs::Login,
         RunAddDevice},
    };
}

}  // namespace quorva
