// Channel shares, with a login or without one ("--dynamic"); the account's credentials travel
// in the request either way.
#include <cstring>

#include "cli.h"

namespace quorva {
namespace {

// A template because the set and delete requests are unrelated struct types that share only these
// field names. The user is checked first, so a missing --user is reported before the password is
// asked for.
template <typename Rec>
void FillCredentials(Session& s, Rec& rec) {
    if (s.opts.user.empty()) throw UsageError("missing option --user");
    CopyField(rec.szUserName, s.opts.user, "--user");
    CopyField(rec.szPasswd, s.password(), "the password");
}

// With --dynamic no login is made; otherwise the session's login is opened.
int Prepare(Session& s) {
    // Needed either way: the dynamic calls take the cloud's address directly, and a login needs it
    // too. A result of 0 means carry on; anything else is an exit status that the caller returns
    // as it is.
    if (s.opts.cloud.empty()) throw UsageError("missing option --cloud");
    return s.has("--dynamic") ? 0 : Login(s, false);
}

// Fills the whole request before Prepare, so that a usage error such as a missing --user ends the
// command before any login is attempted.
int RunSet(Session& s) {
    QUORVA_DEV_CHANNEL_SHARE_S rec{};
    const std::string& device = s.arg(0, "DEVICE");
    CopyField(rec.szDevUserName, device, "DEVICE");
    CopyField(rec.szSt, s.need("--to"), "--to");
    CopyField(rec.szCh, s.need("--channels"), "--channels");
    CopyField(rec.szSp, s.get("--sp", ""), "--sp");
    CopyField(rec.szChn, s.get("--chn", ""), "--chn");
    CopyField(rec.szSd, s.get("--sd", ""), "--sd");
    // The limit is the largest long long, so the cast cannot produce a negative number.
    rec.llSdt = static_cast<long long>(s.number("--sdt", 0, 0x7FFFFFFFFFFFFFFFull));
    FillCredentials(s, rec);
    if (int rc = Prepare(s)) return rc;
    QUORVA_CHANNEL_SHARE_RESPONSE_S resp{};
    // The dynamic call gets the cloud address where the other gets the login handle; request and
    // response are the same for both.
    int ok = s.has("--dynamic") ? QUORVA_SetDevChannelShareByDynamic(s.opts.cloud.c_str(), &rec, &resp)
                                : QUORVA_SetDevChannelShare(s.login, &rec, &resp);
    std::memset(rec.szPasswd, 0, sizeof(rec.szPasswd));
    if (!ok) {
        // Called before the detail is added, because the text below extends s.lastError. With szSu
        // "alice" and szFr "limit", it gains "; refused for alice: limit". The exit status stays
        // the one from fail.
        int rc = s.fail("QUORVA_SetDevChannelShare");
        if (resp.szSu[0] || resp.szFr[0]) {
            s.lastError += std::string("; refused for ") + resp.szSu + ": " + resp.szFr;
        }
        return rc;
    }
    // The list and the account are shown as they stand in the request struct, which is what was
    // sent.
    s.out.done(s.cmd->name, "shared channels " + std::string(rec.szCh) + " of " + device + " with " + rec.szSt,
               Record().text("user_name", device).text("to", rec.szSt).text("channels", rec.szCh));
    return 0;
}

// Follows the same order as RunSet: fill the request, log in if needed, call. The cancel calls
// have no response struct, so a failure carries no detail about the refused account.
int RunDelete(Session& s) {
    QUORVA_DEV_CHANNEL_SHARE_CANCEL_S rec{};
    const std::string& device = s.arg(0, "DEVICE");
    CopyField(rec.szDevUserName, device, "DEVICE");
    CopyField(rec.szSt, s.need("--to"), "--to");
    CopyField(rec.szCh, s.need("--channels"), "--channels");
    CopyField(rec.szOf, s.get("--of", ""), "--of");
    FillCredentials(s, rec);
    if (int rc = Prepare(s)) return rc;
    int ok = s.has("--dynamic") ? QUORVA_DeleteDevChannelShareByDynamic(s.opts.cloud.c_str(), &rec)
                                : QUORVA_DeleteDevChannelShare(s.login, &rec);
    std::memset(rec.szPasswd, 0, sizeof(rec.szPasswd));
    if (!ok) return s.fail("QUORVA_DeleteDevChannelShare");
    s.out.done(s.cmd->name, "cancelled the share of channels " + std::string(rec.szCh) + " of " + device,
               Record().text("user_name", device).text("to", rec.szSt).text("channels", rec.szCh));
    return 0;
}

}  // namespace

// Both entries say Needs::Nothing because the handlers decide about the login themselves, through
// Prepare. Asking for Needs::Login here would defeat --dynamic, which exists to work without one.
std::vector<Command> ChannelShareCommands() {
    return {
        {"channel-share set",
         "DEVICE",
         "share single channels of a device with an account",
         {{"--to", "ACCOUNT", "account to share with (sent as st)"},
          {"--channels", "LIST", "channels, e.g. 1,2 (sent as ch)"},
          {"--sdt", "N", "sdt number (default 0)"},
          {"--sp", "TEXT", "sp text"},
          {"--chn", "TEXT", "channel names text"},
          {"--sd", "TEXT", "sd text"},
          {"--dynamic", nullptr, "without a login (no SDK login is made)"}},
         "quorva --cloud URL --user demo channel-share set nvr-02 --to alice --channels 1,2",
         Needs::Nothing,
         RunSet},
        {"channel-share delete",
         "DEVICE",
         "cancel channel shares of a device",
         {{"--to", "ACCOUNT", "account the channels are shared with"},
          {"--channels", "LIST", "channels, e.g. 1,2"},
          {"--of", "TEXT", "of text sent to the cloud"},
          {"--dynamic", nullptr, "without a login"}},
         "quorva --cloud URL --user demo channel-share delete nvr-02 --to alice --channels 1",
         Needs::Nothing,
         RunDelete},
    };
}

}  // namespace quorva
