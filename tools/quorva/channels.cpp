// A recorder's channels, the account's device population, a device's distribution settings.
#include "cli.h"

namespace quorva {
namespace {

// Turns one channel into an output record with its streams nested inside; RunChannels hands it to
// ListAll as the converter for each row.
Record ChannelRecord(const QUORVA_CLOUD_DEV_CHL_INFO_S& c) {
    std::vector<Record> streams;
    for (const QUORVA_CHL_STREAM_INFO_S& st : c.astStreamInfo) {
        // The stream array has a fixed size, so a slot with ID, width and height all zero is taken
        // as unused. ID 0 alone is not enough: stream 0 at 1920x1080 is kept.
        if (st.dwStreamID == 0 && st.dwWidth == 0 && st.dwHeight == 0) continue;
        // The format text joins the figures for reading, as in "1920x1080 25fps 2048kbps"; the
        // separate number fields repeat them so that a consumer need not parse that text.
        streams.push_back(Record()
                              .number("id", st.dwStreamID)
                              .text("format", std::to_string(st.dwWidth) + "x" + std::to_string(st.dwHeight) + " " +
                                                  std::to_string(st.dwFrameRate) + "fps " +
                                                  std::to_string(st.dwBitRate) + "kbps")
                              .number("width", st.dwWidth)
                              .number("height", st.dwHeight)
                              .number("fps", st.dwFrameRate)
                              .number("kbps", st.dwBitRate));
    }
    return Record()
        .number("id", c.dwChannelID)
        .text("serial", c.szChannelSN)
        .text("name", c.szChannelName)
        .number("status", c.dwChannelStatus)
        .list("streams", streams);
}

// The library lists channels through a find handle. ListAll is given the opened handle, the
// functions that fetch the next row and close the list, and the call's name.
int RunChannels(Session& s) {
    return ListAll<QUORVA_CLOUD_DEV_CHL_INFO_S>(
        s, "QUORVA_FindDeviceChlList", QUORVA_FindDeviceChlList(s.login, s.arg(0, "SERIAL").c_str()),
        QUORVA_FindNextCloudDevChlInfo, QUORVA_FindCloseCloudDevChlList, ChannelRecord);
}

// The library fills the struct in place, so its numbers are used only once the call has succeeded.
int RunPopulation(Session& s) {
    QUORVA_CLOUD_DEV_POPUL_INFO_S p{};
    if (!QUORVA_GetDevPopulation(s.login, &p)) return s.fail("QUORVA_GetDevPopulation");
    s.out.record(s.cmd->name, Record().number("total", p.dwDevTotal).number("online", p.dwDevOnline));
    return 0;
}

// The settings are passed through under the lower-case forms of their field names, without
// interpretation.
int RunDistribution(Session& s) {
    QUORVA_CLOUD_DISTRIBUTE_INFO_S d{};
    if (!QUORVA_GetDistributeInfo(s.login, s.arg(0, "SERIAL").c_str(), &d)) return s.fail("QUORVA_GetDistributeInfo");
    s.out.record(s.cmd->name,
                 Record().number("edf", d.dwEDF).number("bl", d.dwBL).number("dm", d.dwDM).text("ddc", d.szDDC));
    return 0;
}

}  // namespace

// All three commands ask for Needs::Login because their handlers pass s.login straight to the
// library and do not log in themselves.
std::vector<Command> ChannelCommands() {
    return {
        {"channels",
         "SERIAL",
         "list a recorder's channels and their streams",
         {},
         "quorva --cloud URL --user demo channels SN0002",
         Needs::Login,
         RunChannels},
        {"population",
         "",
         "count the account's devices and how many are online",
         {},
         "quorva --cloud URL --user demo population",
         Needs::Login,
         RunPopulation},
        {"distribution",
         "SERIAL",
         "show a device's distribution settings",
         {},
         "quorva --cloud URL --user demo distribution SN0001",
         Needs::Login,
         RunDistribution},
    };
}

}  // namespace quorva
