/*
 * Produces test-pattern video with ffmpeg and serves it over HTTP, as recorded segments kept in a
 * disk cache and as live HLS streams that pass through a private nginx RTMP server. start claims
 * the folder, clears leftovers, opens the cache and then launches nginx and the reaper thread;
 * stop undoes this. follow turns the pulls of the simulator's state into running feeds, reapFeeds
 * ends those that lapse, and serve answers requests for both kinds. m_feedMutex guards the feeds,
 * while m_cacheMutex guards the cache and the set of segments being made.
 */
#include "Media.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Address.h"
#include "Model.h"
#include "QuorvaSpawn.h"

namespace cloudsim {

namespace fs = std::filesystem;

namespace {

constexpr int kNginxStartMs = 5000;
constexpr int kNginxStopMs = 2000;
constexpr size_t kMakeAtOnce = 2;    // ffmpeg runs making segments at once
constexpr int kMakeWaitMs = 5000;    // a request waits this long for one of them, then 503
constexpr int kMakeLimitMs = 60000;  // one segment's ffmpeg run at most
// A lapsed feed can outlive its time by about this long when no follow call ends it sooner.
constexpr int kReapEveryMs = 250;
const char kLockFile[] = "/quorva-cloudsim.lock";

// The order of the list is the order of preference. The empty result stands for "not installed"
// and callers test for it.
std::string FirstReadable(std::initializer_list<const char*> paths) {
    for (const char* p : paths) {
        if (::access(p, R_OK) == 0) return p;
    }
    return "";
}

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves `out` untouched; an empty file counts as read.
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// Removes what a folder holds; `keep` says which entries stay.
template <typename Keep>
void ClearFolder(const std::string& path, Keep keep) {
    // The error_code form makes a missing folder an empty loop instead of an exception.
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
        if (!keep(entry.path().filename().string())) fs::remove_all(entry.path(), ec);
    }
}

void ClearFolder(const std::string& path) {
    ClearFolder(path, [](const std::string&) { return false; });
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// drawtext takes letters, digits and a few marks here: the rest of a name would need escapes.
std::string PlainText(const std::string& text) {
    // Each byte outside the set becomes one space, so "Cam:1" gives "Cam 1". A colon or quote
    // would otherwise end the option or the quoted text inside the filter string.
    std::string out;
    for (char c : text)
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : ' ';
    return out.substr(0, 40);
}

// The test pattern with `caption` and the simulated time (from `clock` on) burnt in.
std::vector<std::string> PatternArgs(const std::string& ffmpeg, const std::string& font, const std::string& caption,
                                     long long clock) {
    std::string text = "drawtext=fontsize=13:fontcolor=white:box=1:boxcolor=black@0.6:x=6:y=h-22:";
    if (!font.empty()) text += "fontfile=" + font + ":";
    // gmtime adds `clock` to each frame's own timestamp: with 1700000000 the first frame reads
    // 22:13:20 UTC and the frame 25 later 22:13:21. The colons inside the braces are escaped
    // because a bare one separates drawtext's options.
    text += "text='" + PlainText(caption) + "  %{pts\\:gmtime\\:" + std::to_string(clock) + "}'";
    // Both inputs are endless, so whoever runs this must bound it with -t or end the process. The
    // first five entries come before the first input, and startFeed inserts at that index, so a
    // change here must be matched there. A key frame every 25 frames is one per second, which lets
    // nginx cut its 1 s fragments.
    return {ffmpeg,
            "-hide_banner",
            "-loglevel",
            "error",
            "-nostdin",
            "-f",
            "lavfi",
            "-i",
            "testsrc2=size=320x240:rate=25",
            "-f",
            "lavfi",
            "-i",
            "anullsrc=channel_layout=mono:sample_rate=44100",
            "-vf",
            text,
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-pix_fmt",
            "yuv420p",
            "-g",
            "25",
            "-c:a",
            "aac",
            "-b:a",
            "32k"};
}

bool SafeFileName(const std::string& name) {
    // Without a slash or a leading dot a name can only mean an entry of the folder it is appended
    // to; ".." and ".x" are both refused.
    if (name.empty() || name[0] == '.') return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

HttpResponse Error(int status, const std::string& why) {
    // The released object passes to Envelope, which empties and deletes it.
    return HttpResponse::json(status, Envelope(kResultFail, nullptr, Obj().str("error", why).release()));
}

HttpResponse FileReply(const std::string& data, const char* type) {
    HttpResponse r = HttpResponse::text(200, data);
    r.contentType = type;
    // A playlist changes under the same name while its stream runs, so a client must ask again
    // before reusing its copy.
    r.headers.emplace_back("Cache-Control", "no-cache");
    return r;
}

bool Number(const std::string& text, long long& out) {
    // 18 digits always fit a long long, so strtoll cannot overflow. The checks after it refuse
    // "12a" for the unread rest and "-5" for its sign; `out` may have been written even when the
    // result is false.
    if (text.empty() || text.size() > 18) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' && out >= 0;
}

// The process a pid file names, when its command line names `needle` (so it is that
// program, not another one that took the number since).
pid_t ProcessOfPidFile(const std::string& pidFile, const std::string& needle) {
    std::string text;
    long long pid = 0;
    // Only the first line counts. 0 and 1 are refused because kill treats 0 as the caller's own
    // process group and 1 is init.
    if (!ReadFile(pidFile, text) || !Number(text.substr(0, text.find('\n')), pid) || pid <= 1) return -1;
    std::string cmdline;
    if (!ReadFile("/proc/" + std::to_string(pid) + "/cmdline", cmdline)) return -1;
    // The kernel separates the arguments with NULs; as spaces, the command line can be searched as
    // one text.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    return cmdline.find(needle) != std::string::npos ? static_cast<pid_t>(pid) : -1;
}

// The HLS files nginx writes for a stream: NAME.m3u8 and NAME-N.ts.
bool StreamFile(const std::string& file, const std::string& stream) {
    if (file == stream + ".m3u8") return true;
    if (file.compare(0, stream.size() + 1, stream + "-") != 0 || !EndsWith(file, ".ts")) return false;
    // Takes what stands between "NAME-" and ".ts": for stream "SN1-0" and file "SN1-0-12.ts" that
    // is 11 - 5 - 4 = 2 characters, "12". Wanting digits only keeps stream "SN1" from claiming the
    // same file, where the rest would be "0-12".
    const std::string n = file.substr(stream.size() + 1, file.size() - stream.size() - 4);
    return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Rebuilds the cache's books from the folder. m_order runs from the latest used to the oldest,
// m_files maps each name to its place there and its size, and m_bytes is the sum of those sizes;
// the methods below keep the three in step.
void FileCache::open(const std::string& folder, uint64_t limit) {
    m_folder = folder;
    m_limit = limit;
    m_bytes = 0;
    m_order.clear();
    m_files.clear();
    struct Found {
        fs::file_time_type time;
        std::string name;
        uint64_t bytes;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // makeSegment writes under this ending and renames at the end, so such a file is one that
        // was never finished.
        if (EndsWith(name, ".tmp")) {
            fs::remove(entry.path(), ec);
        } else if (entry.is_regular_file(ec)) {
            found.push_back({entry.last_write_time(ec), name, entry.file_size(ec)});
        }
    }
    // Oldest first, since each push_front below puts the later file ahead. Write time stands in
    // for last use, which is not kept on disk.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.time < b.time; });
    for (const Found& f : found) {
        m_order.push_front(f.name);
        m_files[f.name] = {m_order.begin(), f.bytes};
        m_bytes += f.bytes;
    }
    // The limit may be lower than the one the files were kept under.
    trim();
}

bool FileCache::use(const std::string& name) {
    const auto it = m_files.find(name);
    if (it == m_files.end()) return false;
    // splice moves the node without invalidating iterators, so the one stored in m_files stays
    // good.
    m_order.splice(m_order.begin(), m_order, it->second.order);
    return true;
}

void FileCache::add(const std::string& name, uint64_t bytes) {
    // Without this a name added twice would be counted twice and leave a stray node in m_order.
    forget(name);
    m_order.push_front(name);
    m_files[name] = {m_order.begin(), bytes};
    m_bytes += bytes;
    // A file larger than the whole limit drives out everything, itself included. segment has read
    // its data by then and can still answer.
    trim();
}

// Drops the entry from the books only; the file stays on disk unless the caller removes it.
void FileCache::forget(const std::string& name) {
    const auto it = m_files.find(name);
    if (it == m_files.end()) return;
    m_bytes -= it->second.bytes;
    m_order.erase(it->second.order);
    m_files.erase(it);
}

void FileCache::trim() {
    while (m_bytes > m_limit && !m_order.empty()) {
        // A copy, because forget erases the node that holds the name and the path is built from it
        // afterwards. With a limit of 100 and files of 60 (older) and 50, the 60 goes and the loop
        // ends at 50.
        const std::string victim = m_order.back();
        forget(victim);
        std::remove((m_folder + "/" + victim).c_str());
    }
}

std::string RtmpBase(Sim& sim) {
    // Without a live server the usual local RTMP address is given, so callers always have a base
    // to build on.
    return sim.media() != nullptr && sim.media()->live() ? sim.media()->rtmpBase() : "rtmp://127.0.0.1:1935";
}

std::string Media::rtmpBase() const { return "rtmp://" + m_host + ":" + std::to_string(m_rtmpPort); }

// One simulator per folder: the lock goes with the process, so a folder whose lock is free
// holds what a run that ended left, and only that.
bool Media::takeDir(std::string& why) {
    std::error_code ec;
    // create_directories also returns false when the folder already exists, so only a set error
    // code means failure.
    if (!fs::create_directories(m_dir, ec) && ec) {
        why = "cannot make " + m_dir + ": " + ec.message();
        return false;
    }
    const std::string lock = m_dir + kLockFile;
    // Close-on-exec keeps the lock out of the ffmpeg and nginx children: a flock lasts until every
    // copy of the descriptor is closed, so a surviving child would keep the folder taken.
    m_lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_lockFd < 0) {
        why = "cannot open " + lock + ": " + std::strerror(errno);
        return false;
    }
    // Does not wait for the other run: a held lock is reported at once.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        why = "--media " + m_dir + " is in use by another quorva-cloudsim";
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    return true;
}

// What a run that ended without cleaning up left: an nginx still serving (one of an older
// version, without the death signal), its pid file and temp folders, HLS fragments, partial
// segments (FileCache::open).
void Media::clearLeftovers() {
    // Runs only with the folder's lock held, or it would kill the server of a running simulator.
    // The path of the configuration is what identifies the process as ours.
    const std::string conf = m_dir + "/nginx/nginx.conf";
    const pid_t stale = ProcessOfPidFile(m_dir + "/nginx/nginx.pid", conf);
    if (stale > 0 && ::kill(stale, SIGKILL) == 0) {
        // Signal 0 only asks whether the process still exists. Up to 200 rounds of 5 ms give it
        // about a second to go before its folders are emptied.
        for (int i = 0; i < 200 && ::kill(stale, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ClearFolder(m_dir + "/nginx");
    ClearFolder(m_dir + "/hls");
}

// Claims the folder before touching anything in it. A missing ffmpeg is an error, but a missing
// nginx or RTMP module returns true with a text in `notes`, since recordings need neither.
bool Media::start(const std::string& dir, const std::string& host, const MediaLimits& limits, std::string& why,
                  std::string& notes) {
    std::error_code ec;
    // Absolute: nginx reads its paths from its own prefix, and the pid file check compares it.
    m_dir = fs::absolute(dir, ec).lexically_normal().string();
    if (ec) m_dir = dir;
    while (m_dir.size() > 1 && m_dir.back() == '/') m_dir.pop_back();
    m_host = host;
    m_limits = limits;
    m_ffmpeg = quorva::FindOnPath("ffmpeg");
    if (m_ffmpeg.empty()) {
        why = "--media needs ffmpeg (Debian package ffmpeg), not found on PATH";
        return false;
    }
    m_font = FirstReadable({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    if (!takeDir(why)) return false;
    // nginx and ffmpeg's logs are written into these folders, so they must exist before the first
    // child is started.
    for (const char* sub : {"/recordings", "/hls", "/nginx", "/logs"}) {
        if (!fs::create_directories(m_dir + sub, ec) && ec) {
            why = "cannot make " + m_dir + sub + ": " + ec.message();
            return false;
        }
    }
    clearLeftovers();
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        m_cache.open(m_dir + "/recordings", m_limits.cacheBytes);
    }
    const std::string nginx =
        quorva::FindOnPath("nginx").empty() ? FirstReadable({"/usr/sbin/nginx"}) : quorva::FindOnPath("nginx");
    const std::string module =
        FirstReadable({"/usr/lib/nginx/modules/ngx_rtmp_module.so", "/usr/share/nginx/modules/ngx_rtmp_module.so"});
    if (nginx.empty() || module.empty()) {
        notes = std::string("live streams off: ") + (nginx.empty() ? "nginx" : "nginx's RTMP module") +
                " not found (Debian packages nginx and libnginx-mod-rtmp)";
        return true;
    }
    try {
        uint16_t port = 0;
        // nginx needs the port number in its configuration and must bind it itself, so this socket
        // only finds the port and is closed again at once.
        const int fd = netserve::BindIPv4(SOCK_STREAM, host, port, true, "rtmp port");
        ::close(fd);
        m_rtmpPort = port;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    // In the foreground and one process (no master and workers): the process we start is the
    // server, and it dies with us.
    const std::string conf = m_dir + "/nginx/nginx.conf";
    // Names here are tied to other methods: startFeed publishes to the application "live", serve
    // reads the hls_path folder, and reapFeeds and StreamFile rely on nginx's file names there.
    std::ofstream out(conf, std::ios::trunc);
    out << "# Written by quorva-cloudsim for its live streams.\n"
        << "load_module " << module << ";\n"
        << "daemon off;\nmaster_process off;\n"
        << "pid " << m_dir << "/nginx/nginx.pid;\n"
        << "error_log " << m_dir << "/nginx/error.log warn;\n"
        << "events { worker_connections 256; }\n"
        << "rtmp {\n  server {\n    listen " << host << ":" << m_rtmpPort << ";\n"
        << "    application live {\n      live on;\n      hls on;\n      hls_path " << m_dir << "/hls;\n"
        << "      hls_fragment 1s;\n      hls_playlist_length 6s;\n    }\n  }\n}\n";
    // Closed before the check, so that a failed flush of the last bytes is seen too.
    out.close();
    if (!out) {
        why = "cannot write " + conf;
        return false;
    }
    m_nginx = quorva::SpawnChild({nginx, "-p", m_dir + "/nginx/", "-e", m_dir + "/nginx/error.log", "-c", conf},
                                 m_dir + "/logs/nginx.log");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNginxStartMs);
    // Tries to connect every 50 ms, as an accepted connection is the proof that the server
    // listens. An nginx that exits, over a bad configuration for instance, ends the wait early,
    // and its error log becomes the reason.
    while (m_nginx > 0) {
        if (quorva::ChildExited(m_nginx)) {
            m_nginx = -1;
            break;
        }
        const int s = netserve::ConnectTo(host, m_rtmpPort);
        if (s >= 0) {
            ::close(s);
            // Cleared before the thread starts, because reapFeeds returns at once when it finds
            // the flag set.
            m_stopping = false;
            m_reaper = std::thread([this] { reapFeeds(); });
            return true;
        }
        if (std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    quorva::EndChild(m_nginx, SIGKILL);
    m_nginx = -1;
    std::string log;
    ReadFile(m_dir + "/nginx/error.log", log);
    why = "nginx did not start its RTMP server on " + host + ":" + std::to_string(m_rtmpPort) + ": " + log;
    return false;
}

void Media::stop() {
    {
        // The flag is set under the mutex the reaper tests it with, so the reaper cannot miss it
        // between its test and its wait. The block ends before the join, since the reaper needs
        // the mutex to wake up and leave.
        std::lock_guard<std::mutex> lock(m_feedMutex);
        m_stopping = true;
        for (const auto& feed : m_feeds) quorva::EndChild(feed.second.pid, SIGKILL);
        m_feeds.clear();
    }
    m_feedWake.notify_all();
    if (m_reaper.joinable()) m_reaper.join();
    quorva::EndChild(m_nginx, SIGTERM, kNginxStopMs);
    m_nginx = -1;
    // Released last: once it is free another run may empty the folder, so the feeds and nginx must
    // be gone by then.
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_lockFd = -1;
}

pid_t Media::startFeed(const std::string& liveId, const std::string& name, long long clock) {
    // The caption runs on from the simulated time the feed starts at, as recordings show theirs.
    std::vector<std::string> args = PatternArgs(m_ffmpeg, m_font, name + " live", clock);
    // Index 5 is the "-f" of the video input. Without -re ffmpeg would push frames as fast as it
    // can encode them. No -t is given, so the feed runs until it is ended.
    args.insert(args.begin() + 5, "-re");  // before the first input: at its own pace
    for (const char* a : {"-tune", "zerolatency", "-f", "flv"}) args.push_back(a);
    args.push_back(rtmpBase() + "/live/" + PercentEncode(liveId));
    return quorva::SpawnChild(args, m_dir + "/logs/feeds.log");
}

// Ends the feeds whose pulls lapsed in real time (or whose ffmpeg ended) and removes the HLS
// files of every stream not fed now: nginx writes a stream's last ones after its feed ended.
void Media::reapFeeds() {
    // The mutex is held throughout except while waiting, so no feed can be added between the check
    // of a file's stream and its removal.
    std::unique_lock<std::mutex> lock(m_feedMutex);
    while (!m_stopping) {
        const Clock::time_point now = Clock::now();
        for (auto it = m_feeds.begin(); it != m_feeds.end();) {
            if (quorva::ChildExited(it->second.pid) || it->second.until <= now) {
                quorva::EndChild(it->second.pid, SIGKILL);
                it = m_feeds.erase(it);
            } else {
                ++it;
            }
        }
        ClearFolder(m_dir + "/hls", [this](const std::string& file) {
            return std::any_of(m_feeds.begin(), m_feeds.end(),
                               [&file](const auto& feed) { return StreamFile(file, PercentEncode(feed.first)); });
        });
        // Gives up the mutex for the wait; stop's notify cuts it short.
        m_feedWake.wait_for(lock, std::chrono::milliseconds(kReapEveryMs));
    }
}

bool Media::admitsFeed(const std::string& liveId) {
    if (!live()) return true;
    std::lock_guard<std::mutex> lock(m_feedMutex);
    // A stream already fed is admitted even at the cap, as it needs no new process: with a cap of
    // 4 and 4 feeds, a fifth ID is refused. Nothing is reserved here; follow starts the feed.
    return m_feeds.count(liveId) != 0 || m_feeds.size() < m_limits.maxLiveFeeds;
}

// Brings the running feeds in line with the pulls in `state`. m_pulls is used outside m_feedMutex,
// so calls must not overlap.
void Media::follow(const cJSON* state) {
    if (!live()) return;
    const Clock::time_point now = Clock::now();
    const auto timeout = std::chrono::seconds(PullTimeout(state));
    struct Wanted {
        std::string name;
        Clock::time_point until;
    };
    std::map<std::string, Wanted> wanted;  // by live ID
    std::map<std::string, Kept> pulls;
    const cJSON* pull = nullptr;
    cJSON_ArrayForEach(pull, cJSON_GetObjectItemCaseSensitive(state, "pulls")) {
        const std::string id = Text(pull, "liveId");
        const long long keepalives = Int(pull, "keepalives");
        const auto seen = m_pulls.find(Text(pull, "requestId"));
        // Lapsing is measured in real time from the last change of the keepalive count. With a
        // timeout of 30 s, a pull first seen at 10 s with count 2 lapses at 40 s; if the count is
        // found to be 3 at 35 s, it runs to 65 s.
        const Kept kept{keepalives,
                        seen != m_pulls.end() && seen->second.keepalives == keepalives ? seen->second.at : now};
        // Stored before the lapse test: a lapsed pull left out here would look new on the next
        // call and get a fresh term.
        pulls[Text(pull, "requestId")] = kept;
        if (kept.at + timeout <= now) continue;
        Wanted& w = wanted[id];
        // Several pulls may share one stream, which lives as long as the last of them.
        w.until = std::max(w.until, kept.at + timeout);
        if (!w.name.empty()) continue;
        w.name = id;
        const cJSON* device = nullptr;
        cJSON_ArrayForEach(device, cJSON_GetObjectItemCaseSensitive(state, "devices")) {
            const std::string sn = Text(device, "sn");
            // The dash is part of the comparison, so device "SN1" matches "SN1-0" but not
            // "SN10-0". Without a match the caption shows the live ID.
            if (!sn.empty() && id.compare(0, sn.size() + 1, sn + "-") == 0) w.name = Text(device, "name");
        }
    }
    m_pulls.swap(pulls);
    std::lock_guard<std::mutex> lock(m_feedMutex);
    for (auto it = m_feeds.begin(); it != m_feeds.end();) {
        const auto w = wanted.find(it->first);
        // A feed whose ffmpeg ended is dropped even while wanted, so that the loop below can start
        // it anew.
        if (w == wanted.end() || quorva::ChildExited(it->second.pid)) {
            quorva::EndChild(it->second.pid, SIGKILL);
            it = m_feeds.erase(it);
        } else {
            it->second.until = w->second.until;
            ++it;
        }
    }
    for (const auto& w : wanted) {
        // Pulls of a state put in whole may ask for more than the cap: the first ones feed.
        if (m_feeds.count(w.first) != 0 || m_feeds.size() >= m_limits.maxLiveFeeds) continue;
        const pid_t pid = startFeed(w.first, w.second.name, Int(state, "clock", kDefaultClock));
        // A failed start leaves no entry, and the next call tries again.
        if (pid > 0) m_feeds[w.first] = {pid, w.second.until};
    }
}

HttpResponse Media::serve(const HttpRequest& req, Sim& sim) {
    const std::vector<std::string> parts = SplitAll(req.path, '/', 1);
    if (req.path == "/_sim/live/") {
        cJSON* feeds = cJSON_CreateArray();
        {
            std::lock_guard<std::mutex> lock(m_feedMutex);
            for (const auto& feed : m_feeds) cJSON_AddItemToArray(feeds, cJSON_CreateString(feed.first.c_str()));
        }
        cJSON* doc = Obj()
                         .str("rtmp", live() ? rtmpBase() : "")
                         .item("feeds", feeds)
                         .num("maxFeeds", static_cast<double>(m_limits.maxLiveFeeds))
                         .release();
        HttpResponse r = HttpResponse::json(200, PrintJson(doc));
        cJSON_Delete(doc);
        return r;
    }
    if (parts.size() == 3 && parts[0] == "_sim" && parts[1] == "live") {
        const std::string& file = parts[2];
        const bool playlist = EndsWith(file, ".m3u8");
        std::string data;
        // The name is checked before it becomes part of a path, and only the two kinds of HLS file
        // are read.
        if (!SafeFileName(file) || (!playlist && !EndsWith(file, ".ts")) || !ReadFile(m_dir + "/hls/" + file, data))
            return Error(404, "no live stream file " + file + " (is a pull request open?)");
        return FileReply(data, playlist ? "application/vnd.apple.mpegurl" : "video/mp2t");
    }
    std::string sn;
    long long channel = 0;
    long long begin = 0;
    // The count is tested first because the later terms index into `parts`. For
    // /media/SN/1/1700000000.ts the channel is 1 and begin is the last part less its 3-character
    // ending.
    if (parts.size() != 4 || parts[0] != "media" || !PercentDecode(parts[1], sn) || !Number(parts[2], channel) ||
        !EndsWith(parts[3], ".ts") || !Number(parts[3].substr(0, parts[3].size() - 3), begin))
        return Error(404, "no media " + req.path + " (/media/SN/CHANNEL/BEGIN.ts)");
    // Stays 0 when "d" is absent, which segment takes as "whatever length the grid gives".
    long long ms = 0;
    const auto query = req.queryParams();
    const auto d = query.find("d");
    if (d != query.end() && (!Number(d->second, ms) || ms < 1 || ms > kSegmentMs))
        return Error(400, "\"d\" wants milliseconds from 1 to " + std::to_string(kSegmentMs));
    return segment(sn, channel, begin, ms, sim);
}

bool Media::makeSegment(const std::string& file, const std::string& caption, const Segment& segment) {
    std::vector<std::string> args = PatternArgs(m_ffmpeg, m_font, caption, segment.named);
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.3f", static_cast<double>(segment.ms) / 1000);
    // Timestamps follow the recording's time of day, so the window's segments join up.
    const std::string offset = std::to_string(segment.named % 86400);
    // The container is named because ffmpeg cannot tell it from ".tmp", and -y overwrites a
    // partial file without asking.
    for (const std::string& a : {std::string("-t"), std::string(seconds), std::string("-output_ts_offset"), offset,
                                 std::string("-f"), std::string("mpegts"), std::string("-y"), file + ".tmp"})
        args.push_back(a);
    const pid_t pid = quorva::SpawnChild(args, m_dir + "/logs/recordings.log");
    const int status = pid > 0 ? quorva::WaitChild(pid, kMakeLimitMs) : -1;
    // The final name appears only through the rename after a clean exit, so a partial file is
    // never found under it. A timeout, a failed start or a non-zero exit all end in the temporary
    // file's removal.
    const bool made = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                      std::rename((file + ".tmp").c_str(), file.c_str()) == 0;
    if (!made) std::remove((file + ".tmp").c_str());
    return made;
}

// One segment of a recording, on the playlists' grid only: made once (a few at a time), then
// served from the cache under DIR/recordings.
HttpResponse Media::segment(const std::string& sn, long long channel, long long begin, long long ms, Sim& sim) {
    std::string name;
    Segment found{};
    {
        // The state is locked for the lookup only, not for the ffmpeg run. The name is copied out
        // because the device belongs to the state.
        std::lock_guard<std::mutex> lock(sim.mutex());
        const cJSON* device = FindByText(Devices(sim.state()), "sn", sn);
        const cJSON* recs = device != nullptr ? cJSON_GetObjectItemCaseSensitive(device, "recordings") : nullptr;
        const cJSON* rec = nullptr;
        bool onGrid = false;
        cJSON_ArrayForEach(rec, recs) {
            if (Int(rec, "channel") == channel && RecordingSegment(rec, begin, found)) {
                onGrid = true;
                break;
            }
        }
        if (!onGrid || (ms != 0 && ms != found.ms))
            return Error(404, "no segment of " + sn + " channel " + std::to_string(channel) + " at " +
                                  std::to_string(begin) + (ms != 0 ? " of " + std::to_string(ms) + " ms" : "") +
                                  " (a playlist's segments: every 10 s from a recording's begin)");
        name = Text(device, "name");
    }
    // The hash covers the device's name, which is burnt into the picture, so a renamed device gets
    // new segments. It also keeps characters of the serial number and name out of the file name,
    // which ends like "-0-1700000000-10000.ts" for channel 0 and 10 s.
    const std::string key = Md5Hex(sn + "/" + name).substr(0, 12) + "-" + std::to_string(channel) + "-" +
                            std::to_string(begin) + "-" + std::to_string(found.ms) + ".ts";
    const std::string file = m_dir + "/recordings/" + key;
    std::string data;
    std::unique_lock<std::mutex> lock(m_cacheMutex);
    // One deadline for the whole wait: waking up for another segment does not start the 5 s again.
    const auto until = Clock::now() + std::chrono::milliseconds(kMakeWaitMs);
    for (;;) {
        if (m_cache.use(key)) {
            if (ReadFile(file, data)) return FileReply(data, "video/mp2t");
            m_cache.forget(key);  // removed by hand
        }
        // Leaves the loop only when nobody makes this segment and a slot is free. A second request
        // for the same key waits and then finds it in the cache, or makes it itself if the first
        // run failed.
        if (m_making.count(key) == 0 && m_making.size() < kMakeAtOnce) break;
        if (m_cacheChanged.wait_until(lock, until) == std::cv_status::timeout) {
            HttpResponse busy = Error(503, "the media server makes " + std::to_string(kMakeAtOnce) +
                                               " segments at once: ask again in a moment");
            busy.headers.emplace_back("Retry-After", "1");
            return busy;
        }
    }
    // Inserted under the same lock that found the key absent, so two requests cannot both start on
    // it.
    m_making.insert(key);
    // ffmpeg may take up to kMakeLimitMs, and cached segments must stay available meanwhile.
    lock.unlock();
    const bool made = makeSegment(file, name + " ch" + std::to_string(channel), found) && ReadFile(file, data);
    lock.lock();
    // Erased on failure too, or the slot would stay taken and requests for this key would wait in
    // vain.
    m_making.erase(key);
    if (made) {
        m_cache.add(key, data.size());
    } else {
        // The segment may have been made but not read back; the file is removed, as the cache does
        // not count it.
        std::remove(file.c_str());
    }
    // Wakes all, because waiters differ in what they wait for: some for this key, others for a
    // free slot.
    m_cacheChanged.notify_all();
    lock.unlock();
    if (!made) return Error(500, "ffmpeg could not make " + file + " (see " + m_dir + "/logs/recordings.log)");
    return FileReply(data, "video/mp2t");
}

}  // namespace cloudsim
