// Real media for the simulated cloud (--media DIR): recording segments made by ffmpeg as
// MPEG-TS (a test pattern with the device's name and the simulated time burnt in) and cached
// under DIR/recordings, and live streams: nginx with its RTMP module on loopback, fed by one
// ffmpeg per live ID while a pull request for it is open, its HLS output under DIR/hls.
// Both are bounded: segments only on the playlists' grid, a few made at once, the cache in
// bytes; a few feeds at once. Every helper program dies with the simulator (QuorvaSpawn.h).
#ifndef QUORVA_CLOUDSIM_MEDIA_H
#define QUORVA_CLOUDSIM_MEDIA_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>

#include "Http.h"

namespace cloudsim {

class Sim;
struct Segment;

struct MediaLimits {
    static constexpr uint64_t kDefaultCacheBytes = 256ULL * 1024 * 1024;
    uint64_t cacheBytes = kDefaultCacheBytes;  // DIR/recordings at most
    size_t maxLiveFeeds = 4;                   // ffmpeg feeds at once
};

// The files of one folder as a cache bounded in bytes: the least recently used go first.
// Not locked: its owner guards it.
class FileCache {
public:
    // Takes what the folder holds (oldest first, by modification time), removes the partial
    // files ("*.tmp") a run that ended mid-way left, and trims to the limit.
    void open(const std::string& folder, uint64_t limit);
    bool use(const std::string& name);  // known: now the most recent
    // A new file of the folder; then the least recently used go (this one too, if it alone
    // is over the limit: its reader has it already).
    void add(const std::string& name, uint64_t bytes);
    void forget(const std::string& name);
    uint64_t bytes() const { return m_bytes; }

private:
    void trim();

    struct Entry {
        std::list<std::string>::iterator order;
        uint64_t bytes;
    };
    std::string m_folder;
    uint64_t m_limit = 0;
    uint64_t m_bytes = 0;
    std::list<std::string> m_order;  // most recent first
    std::map<std::string, Entry> m_files;
};

class Media {
public:
    // Finds ffmpeg (and nginx with the RTMP module, for live streams), takes DIR (one
    // simulator at a time: a lock file), removes what a run that crashed left there and makes
    // DIR's folders; false with the reason. `notes` gets what works without (live streams off).
    bool start(const std::string& dir, const std::string& host, const MediaLimits& limits, std::string& why,
               std::string& notes);
    void stop();  // ends nginx and every feed
    ~Media() { stop(); }

    bool live() const { return m_nginx > 0; }
    std::string rtmpBase() const;  // "rtmp://HOST:PORT"
    size_t maxLiveFeeds() const { return m_limits.maxLiveFeeds; }
    // Whether a pull of the live ID may start: its feed runs, or fewer than the cap run.
    bool admitsFeed(const std::string& liveId);
    // Starts a feed for each live ID the state's pulls name, ends the feeds of the others.
    // A pull feeds only while it is kept alive in real time too (a start or keepalive within
    // the pull timeout, in seconds): a client that went away stops costing a core.
    // Caller holds the state lock.
    void follow(const cJSON* state);
    // GET /media/SN/CHANNEL/BEGIN.ts[?d=MS], GET /_sim/live/FILE (the HLS of a live ID) and
    // GET /_sim/live/ (the RTMP address base and the live IDs fed now).
    HttpResponse serve(const HttpRequest& req, Sim& sim);

private:
    using Clock = std::chrono::steady_clock;
    struct Feed {
        pid_t pid;
        Clock::time_point until;  // its pulls' last keepalive and the timeout
    };
    struct Kept {
        long long keepalives;
        Clock::time_point at;
    };

    bool takeDir(std::string& why);
    void clearLeftovers();
    HttpResponse segment(const std::string& sn, long long channel, long long begin, long long ms, Sim& sim);
    bool makeSegment(const std::string& file, const std::string& caption, const Segment& segment);
    pid_t startFeed(const std::string& liveId, const std::string& name, long long clock);
    void reapFeeds();  // the reaper thread

    std::string m_dir;
    std::string m_host;
    std::string m_ffmpeg;
    std::string m_font;
    MediaLimits m_limits;
    int m_lockFd = -1;
    uint16_t m_rtmpPort = 0;
    pid_t m_nginx = -1;

    std::mutex m_cacheMutex;
    std::condition_variable m_cacheChanged;
    FileCache m_cache;               // DIR/recordings
    std::set<std::string> m_making;  // segments ffmpeg makes now

    std::map<std::string, Kept> m_pulls;  // by request ID; guarded by the state lock
    std::mutex m_feedMutex;
    std::condition_variable m_feedWake;
    std::map<std::string, Feed> m_feeds;  // by live ID
    bool m_stopping = false;
    std::thread m_reaper;
};

// The RTMP address base the live routes give: the real server's under --media.
std::string RtmpBase(Sim& sim);

}  // namespace cloudsim

#endif
