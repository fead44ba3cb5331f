// Live streams, RTMP pull requests and the login's keepalive registry.
#include <chrono>
#include <thread>

#include "cli.h"

namespace quorva {
namespace {

const char* kDefaultClientId = "quorva-cli";
constexpr unsigned kMaxRounds = 1000000;

int RunLiveId(Session& s) {
    const std::string& serial = s.arg(0, "SERIAL");
    unsigned channel = static_cast<unsigned>(s.number("--channel", 1));
    unsigned stream = static_cast<unsigned>(s.number("--stream", 1));
    // The call is given no buffer size, so the length must stay QUORVA_TEXT_LEN. Zeroing makes the
    // text empty if nothing is written.
    char liveId[QUORVA_TEXT_LEN] = {};
    unsigned mode = 0;
    if (!QUORVA_GetLiveID(s.login, channel, stream, static_cast<unsigned>(s.number("--cm", 0)),
                          static_cast<unsigned>(s.number("--lmc", 0)), serial.c_str(), liveId, &mode)) {
        return s.fail("QUORVA_GetLiveID");
    }
    // The channel and stream go out with the identifier, so the record also shows which defaults
    // applied.
    s.out.record(s.cmd->name, Record()
                                  .text("serial", serial)
                                  .number("channel", channel)
                                  .number("stream", stream)
                                  .text("live_id", liveId)
                                  .number("live_mode", mode));
    return 0;
}

int RunRtmp(Session& s) {
    const std::string& live = s.arg(0, "LIVE_ID");
    char url[QUORVA_TEXT_LEN] = {};
    // The type goes to the SDK as typed; only its range as an unsigned number is checked.
    if (!QUORVA_GetRtmpUrl(s.login, live.c_str(), static_cast<unsigned>(s.number("--type", 0)), url)) {
        return s.fail("QUORVA_GetRtmpUrl");
    }
    s.out.record(s.cmd->name, Record().text("live_id", live).text("url", url));
    return 0;
}

int RunPullStart(Session& s) {
    const std::string& live = s.arg(0, "LIVE_ID");
    std::string client = s.get("--client-id", kDefaultClientId);
    char request[QUORVA_TEXT_LEN] = {};
    if (!QUORVA_StartPullStream(s.login, live.c_str(), client.c_str(), request)) {
        return s.fail("QUORVA_StartPullStream");
    }
    // The record carries both identifiers because closing the pull needs the live and the request
    // together.
    s.out.record(s.cmd->name, Record().text("live_id", live).text("client_id", client).text("request_id", request));
    return 0;
}

int RunPullStop(Session& s) {
    // The live identifier comes first here, the reverse of the REQUEST_ID=LIVE_ID order of the
    // keepalive arguments.
    const std::string& live = s.arg(0, "LIVE_ID");
    const std::string& request = s.arg(1, "REQUEST_ID");
    if (!QUORVA_StopPullStream(s.login, live.c_str(), request.c_str())) return s.fail("QUORVA_StopPullStream");
    s.out.done(s.cmd->name, "stopped pull request " + request,
               Record().text("live_id", live).text("request_id", request));
    return 0;
}

int RunStatus(Session& s) {
    const std::string& live = s.arg(0, "LIVE_ID");
    unsigned status = 0;
    if (!QUORVA_GetPushStreamStatus(s.login, live.c_str(), &status)) return s.fail("QUORVA_GetPushStreamStatus");
    // The status is shown as the SDK's bare number, with no name beside it.
    s.out.record(s.cmd->name, Record().text("live_id", live).number("status", status));
    return 0;
}

// The REQUEST_ID=LIVE_ID arguments.
std::vector<std::pair<std::string, std::string>> Pairs(const Session& s) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& a : s.positional) {
        size_t eq = a.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == a.size()) {
            throw UsageError("want REQUEST_ID=LIVE_ID, not \"" + Printable(a) + "\"");
        }
        pairs.emplace_back(a.substr(0, eq), a.substr(eq + 1));
    }
    return pairs;
}

void CheckPairs(Session& s) { Pairs(s); }

// REQUEST_ID=LIVE_ID arguments into the keepalive registry; returns the rows added.
int AddPairs(Session& s, std::vector<Record>& rows) {
    for (const auto& [request, live] : Pairs(s)) {
        if (!QUORVA_AddKeepAlivePullStreamParam(s.login, request.c_str(), live.c_str())) {
            return s.fail("QUORVA_AddKeepAlivePullStreamParam");
        }
        rows.push_back(Record().text("request_id", request).text("live_id", live));
    }
    return 0;
}

int RunKeepAdd(Session& s) {
    s.arg(0, "REQUEST_ID=LIVE_ID...");
    std::vector<Record> rows;
    if (int rc = AddPairs(s, rows)) return rc;
    s.out.list(s.cmd->name, rows);
    return 0;
}

int RunKeepShow(Session& s) {
    const std::string& request = s.arg(0, "REQUEST_ID");
    char live[QUORVA_TEXT_LEN] = {};
    if (!QUORVA_FindKeepAlivePullStreamParam(s.login, request.c_str(), live)) {
        return s.fail("QUORVA_FindKeepAlivePullStreamParam");
    }
    s.out.record(s.cmd->name, Record().text("request_id", request).text("live_id", live));
    return 0;
}

int RunKeepDelete(Session& s) {
    const std::string& request = s.arg(0, "REQUEST_ID");
    if (!QUORVA_DeleteKeepAlivePullStreamParam(s.login, request.c_str())) {
        return s.fail("QUORVA_DeleteKeepAlivePullStreamParam");
    }
    s.out.done(s.cmd->name, "removed " + request + " from the keepalive list", Record().text("request_id", request));
    return 0;
}

int RunKeepClean(Session& s) {
    if (!QUORVA_CleanKeepAlivePullStreamParam(s.login)) return s.fail("QUORVA_CleanKeepAlivePullStreamParam");
    s.out.done(s.cmd->name, "emptied the keepalive list");
    return 0;
}

int RunKeepRun(Session& s) {
    std::vector<Record> added;
    if (int rc = AddPairs(s, added)) return rc;
    unsigned rounds = static_cast<unsigned>(s.number("--count", 1, kMaxRounds));
    unsigned maxWait = static_cast<unsigned>(s.number("--max-wait", 60));
    std::string client = s.get("--client-id", kDefaultClientId);
    std::vector<Record> rows;
    for (unsigned i = 1; i <= rounds; ++i) {
        unsigned delay = 0;
        if (!QUORVA_KeepAlivePullStream(s.login, client.c_str(), &delay)) return s.fail("QUORVA_KeepAlivePullStream");
        rows.push_back(Record().number("round", i).number("next_delay", delay));
        if (!s.out.json()) std::printf("keepalive %u sent, next in %u s\n", i, delay);
        std::fflush(stdout);
        if (i < rounds) std::this_thread::sleep_for(std::chrono::seconds(std::min(delay, maxWait)));
    }
    if (s.out.json()) s.out.list(s.cmd->name, rows);
    return 0;
}

}  // namespace

std::vector<Command> LiveCommands() {
    return {
        {"live id",
         "SERIAL",
         "get the live-stream identifier of a device channel",
         {{"--channel", "N", "channel (default 1)"},
          {"--stream", "N", "stream (default 1)"},
          {"--cm", "N", "cm number (default 0)"},
          {"--lmc", "N", "lmc number (default 0)"}},
         "quorva --cloud URL --user demo live id SN0001 --channel 1 --stream 1",
         Needs::Login,
         RunLiveId},
        {"live rtmp",
         "LIVE_ID",
         "get the RTMP pull address of a live stream",
         {{"--type", "N", "address type (default 0)"}},
         "quorva --cloud URL --user demo live rtmp LIVE-1",
         Needs::Login,
         RunRtmp},
        {"live pull-start",
         "LIVE_ID",
         "open a pull request",
         {{"--client-id", "ID", "client of the pull (default quorva-cli)"}},
         "quorva --cloud URL --user demo live pull-start LIVE-1",
         Needs::Login,
         RunPullStart},
        {"live pull-stop",
         "LIVE_ID REQUEST_ID",
         "close a pull request",
         {},
         "quorva --cloud URL --user demo live pull-stop LIVE-1 REQ-1",
         Needs::Login,
         RunPullStop},
        {"live status",
         "LIVE_ID",
         "show the device's push status for a live stream",
         {},
         "quorva --cloud URL --user demo live status LIVE-1",
         Needs::Login,
         RunStatus},
        {"keepalive add",
         "REQUEST_ID=LIVE_ID...",
         "register pull requests for keepalive (lasts the login)",
         {},
         "printf 'keepalive add REQ-1=LIVE-1\\nkeepalive run\\n' | quorva --cloud URL --user demo shell",
         Needs::Login,
         RunKeepAdd,
         CheckPairs},
        {"keepalive show",
         "REQUEST_ID",
         "show the live identifier registered for a pull request",
         {},
         "printf 'keepalive add REQ-1=LIVE-1\\nkeepalive show REQ-1\\n' | quorva --cloud URL --user demo shell",
         Needs::Login,
         RunKeepShow},
        {"keepalive delete",
         "REQUEST_ID",
         "unregister a pull request",
         {},
         "printf 'keepalive add REQ-1=LIVE-1\\nkeepalive delete REQ-1\\n' | quorva --cloud URL --user demo shell",
         Needs::Login,
         RunKeepDelete},
        {"keepalive clean",
         "",
         "unregister every pull request",
         {},
         "printf 'keepalive add REQ-1=LIVE-1\\nkeepalive clean\\n' | quorva --cloud URL --user demo shell",
         Needs::Login,
         RunKeepClean},
        {"keepalive run",
         "[REQUEST_ID=LIVE_ID...]",
         "register pull requests and keep them alive",
         {{"--count", "N", "keepalive rounds (default 1)", nullptr, nullptr, kMaxRounds},
          {"--max-wait", "S", "longest wait between rounds in seconds (default 60)"},
          {"--client-id", "ID", "client of the pulls (default quorva-cli)"}},
         "quorva --cloud URL --user demo keepalive run REQ-1=LIVE-1 --count 3",
         Needs::Login,
         RunKeepRun,
         CheckPairs},
    };
}

}  // namespace quorva
