// Real media for the simulated cloud (--media DIR): recording segments made by ffmpeg as
// MPEG-TS (a test pattern with the device's name and the simulated time burnt in) and cached
// under DIR/recordings, and live streams: nginx with its RTMP module on loopback, fed by one
// ffmpeg per live ID while a pull request for it is open, its HLS output under DIR/hls.
#ifndef QUORVA_CLOUDSIM_MEDIA_H
#define QUORVA_CLOUDSIM_MEDIA_H

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "Http.h"

namespace cloudsim {

class Sim;

class Media {
public:
    // Finds ffmpeg (and nginx with the RTMP module, for live streams) and makes DIR's folders;
    // false with the reason. `notes` gets what works without (live streams off).
    bool start(const std::string& dir, const std::string& host, std::string& why, std::string& notes);
    void stop();  // ends nginx and every feed
    ~Media() { stop(); }

    bool live() const { return m_nginx > 0; }
    std::string rtmpBase() const;  // "rtmp://HOST:PORT"
    // Starts a feed for each live ID the state's pulls name, ends the feeds of the others.
    // Caller holds the state lock.
    void follow(const cJSON* state);
    // GET /media/SN/CHANNEL/BEGIN.ts[?d=MS], GET /_sim/live/FILE (the HLS of a live ID) and
    // GET /_sim/live/ (the RTMP address base and the live IDs fed now).
    HttpResponse serve(const HttpRequest& req, Sim& sim);

private:
    HttpResponse segment(const std::string& sn, long long channel, long long begin, long long ms, Sim& sim);
    pid_t startFeed(const std::string& liveId, const std::string& name);

    std::string m_dir;
    std::string m_host;
    std::string m_ffmpeg;
    std::string m_font;
    uint16_t m_rtmpPort = 0;
    pid_t m_nginx = -1;
    std::mutex m_makeMutex;                // one segment is made at a time
    std::map<std::string, pid_t> m_feeds;  // by live ID; guarded by the state lock
};

// The RTMP address base the live routes give: the real server's under --media.
std::string RtmpBase(Sim& sim);

}  // namespace cloudsim

#endif
