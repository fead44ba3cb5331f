#include "Media.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "Model.h"
#include "TcpServer.h"

extern char** environ;

namespace cloudsim {

namespace {

constexpr long long kSegmentMs = 10000;
constexpr int kNginxStartMs = 5000;

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    for (const std::string& dir : Split(path != nullptr ? path : "/usr/bin:/bin", ':')) {
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string FirstReadable(std::initializer_list<const char*> paths) {
    for (const char* p : paths) {
        if (::access(p, R_OK) == 0) return p;
    }
    return "";
}

bool MakeDir(const std::string& path, std::string& why) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    why = "cannot make " + path + ": " + std::strerror(errno);
    return false;
}

void ClearFolder(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') std::remove((path + "/" + entry->d_name).c_str());
    }
    ::closedir(folder);
}

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// Starts a program with stdin from /dev/null and its output appended to `log`, with the
// signals the simulator blocks or ignores back to their defaults. -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &files, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

void End(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// drawtext takes letters, digits and a few marks here: the rest of a name would need escapes.
std::string PlainText(const std::string& text) {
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
    text += "text='" + PlainText(caption) + "  %{pts\\:gmtime\\:" + std::to_string(clock) + "}'";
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
    if (name.empty() || name[0] == '.') return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

HttpResponse Error(int status, const std::string& why) {
    return HttpResponse::json(status, Envelope(kResultFail, nullptr, Obj().str("error", why).release()));
}

HttpResponse FileReply(const std::string& data, const char* type) {
    HttpResponse r = HttpResponse::text(200, data);
    r.contentType = type;
    r.headers.emplace_back("Cache-Control", "no-cache");
    return r;
}

bool Number(const std::string& text, long long& out) {
    if (text.empty() || text.size() > 18) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' && out >= 0;
}

}  // namespace

std::string RtmpBase(Sim& sim) {
    return sim.media() != nullptr && sim.media()->live() ? sim.media()->rtmpBase() : "rtmp://127.0.0.1:1935";
}

std::string Media::rtmpBase() const { return "rtmp://" + m_host + ":" + std::to_string(m_rtmpPort); }

bool Media::start(const std::string& dir, const std::string& host, std::string& why, std::string& notes) {
    m_dir = dir;
    m_host = host;
    m_ffmpeg = FindOnPath("ffmpeg");
    if (m_ffmpeg.empty()) {
        why = "--media needs ffmpeg (Debian package ffmpeg), not found on PATH";
        return false;
    }
    m_font = FirstReadable({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    for (const char* sub : {"", "/recordings", "/hls", "/nginx", "/logs"}) {
        if (!MakeDir(dir + sub, why)) return false;
    }
    ClearFolder(dir + "/hls");  // the streams of an earlier run are over
    const std::string nginx = FindOnPath("nginx").empty() ? FirstReadable({"/usr/sbin/nginx"}) : FindOnPath("nginx");
    const std::string module =
        FirstReadable({"/usr/lib/nginx/modules/ngx_rtmp_module.so", "/usr/share/nginx/modules/ngx_rtmp_module.so"});
    if (nginx.empty() || module.empty()) {
        notes = std::string("live streams off: ") + (nginx.empty() ? "nginx" : "nginx's RTMP module") +
                " not found (Debian packages nginx and libnginx-mod-rtmp)";
        return true;
    }
    try {
        uint16_t port = 0;
        const int fd = BindIPv4(SOCK_STREAM, host, port, true, "rtmp port");
        ::close(fd);
        m_rtmpPort = port;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    const std::string conf = dir + "/nginx/nginx.conf";
    std::ofstream out(conf, std::ios::trunc);
    out << "# Written by quorva-cloudsim for its live streams.\n"
        << "load_module " << module << ";\n"
        << "daemon off;\nmaster_process off;\n"
        << "pid " << dir << "/nginx/nginx.pid;\n"
        << "error_log " << dir << "/nginx/error.log warn;\n"
        << "events { worker_connections 256; }\n"
        << "rtmp {\n  server {\n    listen " << host << ":" << m_rtmpPort << ";\n"
        << "    application live {\n      live on;\n      hls on;\n      hls_path " << dir << "/hls;\n"
        << "      hls_fragment 1s;\n      hls_playlist_length 6s;\n    }\n  }\n}\n";
    out.close();
    if (!out) {
        why = "cannot write " + conf;
        return false;
    }
    m_nginx =
        Spawn({nginx, "-p", dir + "/nginx/", "-e", dir + "/nginx/error.log", "-c", conf}, dir + "/logs/nginx.log");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNginxStartMs);
    while (m_nginx > 0) {
        if (::waitpid(m_nginx, nullptr, WNOHANG) == m_nginx) {
            m_nginx = -1;
            break;
        }
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_rtmpPort);
        inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
        const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(s);
        if (up) return true;
        if (std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    End(m_nginx);
    m_nginx = -1;
    std::string log;
    ReadFile(dir + "/nginx/error.log", log);
    why = "nginx did not start its RTMP server on " + host + ":" + std::to_string(m_rtmpPort) + ": " + log;
    return false;
}

void Media::stop() {
    for (auto& feed : m_feeds) End(feed.second);
    m_feeds.clear();
    if (m_nginx > 0) {
        ::kill(m_nginx, SIGTERM);
        while (::waitpid(m_nginx, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_nginx = -1;
}

pid_t Media::startFeed(const std::string& liveId, const std::string& name) {
    std::vector<std::string> args = PatternArgs(m_ffmpeg, m_font, name + " live", 0);
    args.insert(args.begin() + 5, "-re");  // before the first input: at its own pace
    for (const char* a : {"-tune", "zerolatency", "-f", "flv"}) args.push_back(a);
    args.push_back(rtmpBase() + "/live/" + PercentEncode(liveId));
    return Spawn(args, m_dir + "/logs/feeds.log");
}

void Media::follow(const cJSON* state) {
    if (!live()) return;
    std::map<std::string, std::string> wanted;  // live ID -> device name
    const cJSON* pull = nullptr;
    cJSON_ArrayForEach(pull, cJSON_GetObjectItemCaseSensitive(state, "pulls")) {
        const std::string id = Text(pull, "liveId");
        const cJSON* device = nullptr;
        cJSON_ArrayForEach(device, cJSON_GetObjectItemCaseSensitive(state, "devices")) {
            const std::string sn = Text(device, "sn");
            if (!sn.empty() && id.compare(0, sn.size() + 1, sn + "-") == 0) wanted[id] = Text(device, "name");
        }
        if (wanted.count(id) == 0) wanted[id] = id;
    }
    for (auto it = m_feeds.begin(); it != m_feeds.end();) {
        const bool gone = ::waitpid(it->second, nullptr, WNOHANG) == it->second;
        if (gone || wanted.count(it->first) == 0) {
            if (!gone) End(it->second);
            it = m_feeds.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& w : wanted) {
        if (m_feeds.count(w.first) != 0) continue;
        const pid_t pid = startFeed(w.first, w.second);
        if (pid > 0) m_feeds[w.first] = pid;
    }
}

HttpResponse Media::serve(const HttpRequest& req, Sim& sim) {
    const std::vector<std::string> parts = SplitAll(req.path, '/', 1);
    if (req.path == "/_sim/live/") {
        cJSON* feeds = cJSON_CreateArray();
        std::lock_guard<std::mutex> lock(sim.mutex());
        for (const auto& feed : m_feeds) cJSON_AddItemToArray(feeds, cJSON_CreateString(feed.first.c_str()));
        cJSON* doc = Obj().str("rtmp", live() ? rtmpBase() : "").item("feeds", feeds).release();
        HttpResponse r = HttpResponse::json(200, PrintJson(doc));
        cJSON_Delete(doc);
        return r;
    }
    if (parts.size() == 3 && parts[0] == "_sim" && parts[1] == "live") {
        const std::string& file = parts[2];
        const bool playlist = EndsWith(file, ".m3u8");
        std::string data;
        if (!SafeFileName(file) || (!playlist && !EndsWith(file, ".ts")) || !ReadFile(m_dir + "/hls/" + file, data))
            return Error(404, "no live stream file " + file + " (is a pull request open?)");
        return FileReply(data, playlist ? "application/vnd.apple.mpegurl" : "video/mp2t");
    }
    std::string sn;
    long long channel = 0;
    long long begin = 0;
    if (parts.size() != 4 || parts[0] != "media" || !PercentDecode(parts[1], sn) || !Number(parts[2], channel) ||
        !EndsWith(parts[3], ".ts") || !Number(parts[3].substr(0, parts[3].size() - 3), begin))
        return Error(404, "no media " + req.path + " (/media/SN/CHANNEL/BEGIN.ts)");
    long long ms = 0;
    const auto query = req.queryParams();
    const auto d = query.find("d");
    if (d != query.end() && (!Number(d->second, ms) || ms < 1 || ms > kSegmentMs))
        return Error(400, "\"d\" wants milliseconds from 1 to " + std::to_string(kSegmentMs));
    return segment(sn, channel, begin, ms, sim);
}

// One segment of a recording: made once, then served from DIR/recordings.
HttpResponse Media::segment(const std::string& sn, long long channel, long long begin, long long ms, Sim& sim) {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(sim.mutex());
        const cJSON* device = FindByText(Devices(sim.state()), "sn", sn);
        const cJSON* rec = nullptr;
        const cJSON* found = nullptr;
        const cJSON* recs = device != nullptr ? cJSON_GetObjectItemCaseSensitive(device, "recordings") : nullptr;
        cJSON_ArrayForEach(rec, recs) {
            if (Int(rec, "channel") == channel && Real(rec, "begin") <= begin + 1 && Real(rec, "end") > begin)
                found = rec;
        }
        if (found == nullptr)
            return Error(
                404, "no recording of " + sn + " channel " + std::to_string(channel) + " at " + std::to_string(begin));
        const long long left = std::llround((Real(found, "end") - begin) * 1000);
        if (ms == 0) ms = std::min(kSegmentMs, left);
        if (ms > left + 1000) return Error(404, "the segment runs past the recording's end");
        name = Text(device, "name");
    }
    const std::string file = m_dir + "/recordings/" + Md5Hex(sn + "/" + name).substr(0, 12) + "-" +
                             std::to_string(channel) + "-" + std::to_string(begin) + "-" + std::to_string(ms) + ".ts";
    std::string data;
    std::lock_guard<std::mutex> making(m_makeMutex);
    if (!ReadFile(file, data)) {
        std::vector<std::string> args = PatternArgs(m_ffmpeg, m_font, name + " ch" + std::to_string(channel), begin);
        char seconds[32];
        std::snprintf(seconds, sizeof(seconds), "%.3f", static_cast<double>(ms) / 1000);
        // Timestamps follow the recording's time of day, so the window's segments join up.
        const std::string offset = std::to_string(begin % 86400);
        for (const std::string& a : {std::string("-t"), std::string(seconds), std::string("-output_ts_offset"), offset,
                                     std::string("-f"), std::string("mpegts"), std::string("-y"), file + ".tmp"})
            args.push_back(a);
        const pid_t pid = Spawn(args, m_dir + "/logs/recordings.log");
        int status = -1;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::rename((file + ".tmp").c_str(), file.c_str()) != 0 || !ReadFile(file, data))
            return Error(500, "ffmpeg could not make " + file + " (see " + m_dir + "/logs/recordings.log)");
    }
    return FileReply(data, "video/mp2t");
}

}  // namespace cloudsim
