// Cloud recordings: the time blocks of a channel and a window's playlist.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli.h"

namespace quorva {
namespace {

// Lists the recorded time blocks of a channel and fetches the M3U8 playlist for a time window.
// Both commands build their query with Window, which requires --from and --to, defaults the
// channel to 1 and throws UsageError when the end precedes the start; equal times pass.
// CheckWindow runs the same parsing for its exceptions alone. Results become Records printed
// through the session, with readable times for tables and raw seconds added for JSON.
QUORVA_FIND_VIDEO_TIME_COND_S Window(Session& s) {
    QUORVA_FIND_VIDEO_TIME_COND_S cond{};
    cond.dwChannelID = static_cast<unsigned>(s.number("--channel", 1));
    cond.dBeginTime = s.time("--from");
    cond.dEndTime = s.time("--to");
    if (cond.dEndTime < cond.dBeginTime) throw UsageError("--to is before --from");
    return cond;
}

// The condition is discarded; only the UsageError that Window may throw matters.
void CheckWindow(Session& s) { Window(s); }

int RunRecordings(Session& s) {
    const std::string& serial = s.arg(0, "SERIAL");
    QUORVA_FIND_VIDEO_TIME_COND_S cond = Window(s);
    return ListAll<QUORVA_VIDEO_TIME_BLOCK_S>(
        s, "QUORVA_FindVideoTimeList", QUORVA_FindVideoTimeList(s.login, &cond, serial.c_str()),
        QUORVA_FindNextVideoTime, QUORVA_FindCloseVideoTimeList, [](const QUORVA_VIDEO_TIME_BLOCK_S& b) {
            // Each jsonOnly call hides the raw time just added before it, so the order of this
            // chain matters. A table shows begin, end and seconds; a block from 1766620800 to
            // 1766620890.5 has 90.500 seconds.
            return Record()
                .text("begin", IsoTime(b.dBeginTime))
                .text("end", IsoTime(b.dEndTime))
                .real("begin_time", b.dBeginTime)
                .jsonOnly()
                .real("end_time", b.dEndTime)
                .jsonOnly()
                .real("seconds", b.dEndTime - b.dBeginTime);
        });
}

int RunPlaylist(Session& s) {
    const std::string& serial = s.arg(0, "SERIAL");
    QUORVA_FIND_VIDEO_TIME_COND_S cond = Window(s);
    // One byte is added for the terminating zero, so the default allows 1048576 bytes in a buffer
    // of 1048577. The upper limit of 1 << 30 also keeps the size within int for dwM3u8Size below.
    std::vector<char> text(static_cast<size_t>(s.number("--max-size", 1 << 20, 1 << 30)) + 1);
    QUORVA_VIDEO_M3U8_INFO_S info{};
    info.dwM3u8Size = static_cast<int>(text.size());
    // info points into text, so the vector must stay alive and must not be resized until the call
    // has returned.
    info.pszM3u8 = text.data();
    if (!QUORVA_GetVideoM3u8Info(s.login, &cond, serial.c_str(), &info)) {
        return s.fail("QUORVA_GetVideoM3u8Info", "device " + serial);
    }
    // Copies up to the first zero byte, so "bytes" below reports the playlist's length and not the
    // size of the buffer.
    std::string playlist(text.data());
    if (auto file = s.get("--out")) {
        // Binary mode keeps line endings as received. A file that could not be opened leaves the
        // stream failed, so the one test below covers opening too. Writing comes before any
        // output, so a failure detected here prints no success record.
        std::ofstream out(std::filesystem::u8path(*file), std::ios::binary);
        if (!(out << playlist)) return s.failText("cannot write " + *file);
    }
    Record r;
    r.text("serial", serial)
        .text("begin", IsoTime(info.dObjBeginTime))
        .text("end", IsoTime(info.dObjEndTime))
        .real("begin_time", info.dObjBeginTime)
        .jsonOnly()
        .real("end_time", info.dObjEndTime)
        .jsonOnly()
        .text("expires", IsoTime(info.dExpire))
        .real("expire", info.dExpire)
        .jsonOnly()
        .number("bytes", static_cast<long long>(playlist.size()));
    // JSON carries the playlist even when --out is given. Text mode prints it after the record,
    // and only without --out.
    if (s.out.json()) r.text("m3u8", playlist);
    s.out.record(s.cmd->name, r);
    if (!s.out.json() && !s.get("--out")) {
        std::printf("\n");
        std::istringstream lines(playlist);
        // Lines go through Printable one at a time, since it would turn the line breaks of the
        // whole text into "\n" escapes.
        for (std::string line; std::getline(lines, line);) std::printf("%s\n", Printable(line).c_str());
    }
    return 0;
}

}  // namespace

// Both commands ask for a login and share CheckWindow. The 1 << 30 limit of --max-size stands here
// and again in RunPlaylist, so change the two together.
std::vector<Command> RecordingCommands() {
    return {
        {"recordings",
         "SERIAL",
         "list the time blocks with cloud recordings of a channel",
         {{"--channel", "N", "channel (default 1)"},
          {"--from", "TIME", "window start: seconds since 1970 or 2026-12-25T00:00:00Z"},
          {"--to", "TIME", "window end"}},
         "quorva --cloud URL --user demo recordings SN0001 --from 2026-12-24T00:00:00Z --to 2026-12-25T00:00:00Z",
         Needs::Login,
         RunRecordings,
         CheckWindow},
        {"playlist",
         "SERIAL",
         "fetch the M3U8 playlist of a recording window",
         {{"--channel", "N", "channel (default 1)"},
          {"--from", "TIME", "window start"},
          {"--to", "TIME", "window end"},
          {"--out", "FILE", "write the playlist to FILE instead of printing it"},
          {"--max-size", "BYTES", "largest playlist taken (default 1 MiB)", nullptr, nullptr, 1 << 30}},
         "quorva --cloud URL --user demo playlist SN0001 --from 1766620800 --to 1766624400 --out rec.m3u8",
         Needs::Login,
         RunPlaylist,
         CheckWindow},
    };
}

}  // namespace quorva
