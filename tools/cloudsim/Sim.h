// The simulated cloud: its state (one JSON document in the fixture's shape), the route table,
// the fault rules, the journal and the seeded generator of everything it makes up.
#ifndef QUORVA_CLOUDSIM_SIM_H
#define QUORVA_CLOUDSIM_SIM_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Faults.h"
#include "Guard.h"
#include "Http.h"
#include "Journal.h"
#include "Json.h"

namespace cloudsim {

class Sim;
class DeviceServices;
class Media;

// How a route learns who is asking.
enum class Auth {
    None,   // no credentials
    Basic,  // HTTP Basic "user:password"; HTTP 401 when they do not match
    Body,   // "u" and "p" of the JSON body; {"result":16} when they do not match
};

// One request on its way through a handler. The state lock is held for the handler's run.
struct Call {
    const HttpRequest& req;
    Sim& sim;
    cJSON* state;                               // the whole state
    std::map<std::string, std::string> params;  // decoded path parameters
    std::map<std::string, std::string> query;   // decoded query parameters
    cJSON* body = nullptr;                      // parsed JSON body, when there is one
    cJSON* user = nullptr;                      // record of the authenticated account
    std::string userName;                       // its name
    std::string command;                        // "t" / "st" of an account command
    int result = -1;                            // cloud result of the reply, for the journal
    std::string error;                          // why the request was refused, for the journal
};

using Handler = HttpResponse (*)(Call&);

// A route of the table: method, pattern ("/v2/m/:name"; ":x" takes one segment, "*" the rest
// of the path) and handler.
struct Route {
    const char* method;
    const char* pattern;
    Auth auth;
    Handler handler;
};

// An account command: POSTed to an endpoint ("/v2/s", "/v4/s") and named by "t" or "st".
struct Command {
    const char* endpoint;
    const char* key;   // "t" or "st"
    const char* type;  // its value
    Auth auth;
    Handler handler;
};

struct Family {
    std::vector<Route> routes;
    std::vector<Command> commands;
};

// One file per family defines its table.
Family AccountFamily();
Family DeviceFamily();
Family OrgFamily();
Family ChannelFamily();
Family ShareFamily();
Family ShareRecordFamily();
Family ChannelShareFamily();
Family LiveFamily();
Family VideoFamily();
Family NatFamily();
Family AdminFamily();  // under /_sim/, guarded (Guard.h), no faults

// Replies shared by the handlers.
HttpResponse Ok(Call& call, cJSON* data = nullptr, cJSON* extra = nullptr);  // {"result":0,...}
HttpResponse Refuse(Call& call, int result, const std::string& why);         // 200 {"result":N}
HttpResponse HttpError(Call& call, int status, const std::string& why);      // JSON error body

// Cloud results the simulator gives (the library maps them, see docs/cloudsim.md).
constexpr int kResultFail = 1;
constexpr int kResultUnknownDevice = 15;
constexpr int kResultUserPwd = 16;
constexpr int kResultBoundElsewhere = 18;

// The simulated time of a state without "clock".
constexpr long long kDefaultClock = 1700000000;

struct SimOptions {
    std::string fixturePath;
    std::string journalPath;
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 0;
    uint64_t seed = 0;
    int stunPort = -1;            // -1: no STUN responder
    std::string stunHost;         // "": the listen host
    int headTimeoutMs = 10000;    // a request head must be complete within this
    size_t maxConnections = 256;  // served at once; beyond, 503
    std::string stateFile;        // loaded at start when it exists, saved on exit and on demand
    std::string profile;          // named fault rules ("flaky", "slow", "offline-devices")
    // More names of the simulator a request's Host may give (--allow-host), lower case.
    std::vector<std::string> allowedHosts;
};

// The named profiles: fault rules (and for "offline-devices" every device offline) for the
// usual weather. False with the reason for an unknown name.
bool ProfileRules(const std::string& name, std::vector<FaultRule>& rules, bool& devicesOffline, std::string& why);

class Sim {
public:
    explicit Sim(SimOptions options);
    ~Sim();

    // Reads and checks the fixture; false with the reason.
    bool loadFixture(std::string& why);
    bool openJournal(std::string& why);
    // Serves one connection (the TCP server's handler).
    void serve(Connection& conn);
    // The address clients reach, "http://HOST:PORT" (https under TLS): the scheme and port
    // are the simulator's own origin.
    void setBaseUrl(const std::string& url);
    std::string baseUrl() const { return m_baseUrl; }  // caller holds the lock
    // The STUN responder's address ("" without one): the devices' STUN address unless the
    // state gives one ("stunIp").
    void setStun(const std::string& host, uint16_t port);
    std::string stunHost() const { return m_stunHost; }  // caller holds the lock
    uint16_t stunPort() const { return m_stunPort; }     // caller holds the lock

    // Replaces the state (a checked copy of `doc`) and restarts the device services; false
    // with the reason when the document is not a valid state. Caller holds the lock.
    bool replaceState(const cJSON* doc, std::string& why);
    void resetToFixture();  // the profile applies again; caller holds the lock
    // The profile's rules and offline devices, after the fixture's state; caller holds the lock.
    bool applyProfile(std::string& why);
    // The state file: loads it when it exists (false with the reason when it is no valid
    // state); saves the state there (atomically). Caller holds the lock for saveState.
    bool loadStateFile(std::string& why);
    bool saveState(std::string& why);
    // Named snapshots in memory: the state with its clock and pulls, the fault rules, the
    // generators and the journal's position. Taking one under a name in use replaces it;
    // false with the reason (a bad name, too many, no such snapshot). Caller holds the lock.
    static constexpr size_t kMaxSnapshots = 64;
    bool takeSnapshot(const std::string& name, std::string& why);
    bool restoreSnapshot(const std::string& name, std::string& why);
    bool dropSnapshot(const std::string& name);
    std::string snapshotsJson() const;
    void setClock(long long seconds);  // caller holds the lock
    void reseed();                     // back to the seed's first numbers; caller holds the lock

    // A made-up token (live IDs, request IDs, passwords), from the seeded generator.
    std::string token(const std::string& prefix, size_t digits = 12);
    long long nowSeconds() const;  // the state's clock ("clock"); it moves only by setClock

    // Pull streams live while keepalives arrive: each start or keepalive gives a request ID
    // "pullTimeout" seconds more of the simulated clock; expired pulls leave the state.
    // Caller holds the lock.
    void keepPull(const std::string& requestId);
    void purgePulls();
    long long pullTimeout() const;

    // Credential checks; null when the pair matches no account (or an expired one).
    cJSON* account(const std::string& user, const std::string& password);
    bool authenticate(Call& call, Auth auth, HttpResponse& refusal);

    Faults& faults() { return m_faults; }
    Journal& journal() { return m_journal; }
    DeviceServices& services() { return *m_services; }
    cJSON* state() { return m_state.get(); }
    std::mutex& mutex() { return m_mutex; }
    const SimOptions& options() const { return m_options; }
    // Real recordings and live streams (--media), or null.
    void setMedia(Media* media) { m_media = media; }
    Media* media() const { return m_media; }

private:
    HttpResponse dispatch(const HttpRequest& req, JournalEntry& entry);
    HttpResponse runCommand(Call& call, const std::string& endpoint);
    struct Delivery {
        JournalEntry entry;
        std::chrono::steady_clock::time_point started;
        bool recorded = false;
    };
    void deliver(Connection& conn, const HttpRequest& req, const FaultRule* fault, Delivery& d);
    void reply(Connection& conn, Delivery& d, const HttpResponse& r);
    void record(Delivery& d);
    RequestFacts factsOf(const HttpRequest& req, const cJSON* body);

    SimOptions m_options;
    std::string m_baseUrl;
    std::string m_stunHost;
    uint16_t m_stunPort = 0;
    GuardRules m_guard;
    std::mutex m_mutex;  // guards the state, the generator, the services, the base URL and m_guard
    JsonPtr m_fixture;
    JsonPtr m_state;
    std::vector<Route> m_routes;
    std::vector<Route> m_adminRoutes;
    std::vector<Command> m_commands;
    Faults m_faults;
    Journal m_journal;
    std::mt19937_64 m_rng;
    std::unique_ptr<DeviceServices> m_services;
    Media* m_media = nullptr;
    long long m_clockBase = 0;                         // the state's "clock"
    std::map<std::string, long long> m_pullDeadlines;  // by request ID, in simulated seconds
    struct Snapshot {
        JsonPtr state;
        std::map<std::string, long long> pullDeadlines;
        Faults::Saved faults;
        std::mt19937_64 rng;
        long long journalNext = 1;
    };
    std::map<std::string, Snapshot> m_snapshots;
};

// Helpers over the state document.
cJSON* Users(cJSON* state);
cJSON* NoAccountUsers(cJSON* state);
cJSON* Devices(cJSON* state);
long long PullTimeout(const cJSON* state);  // "pullTimeout", in seconds (at least 1)
cJSON* FindByText(cJSON* array, const char* key, const std::string& value);
std::string Md5Hex(const std::string& text);
// ";"-joined and ";"-split texts, as the cloud writes lists.
std::string Join(const std::vector<std::string>& items, char sep);
std::vector<std::string> Split(const std::string& text, char sep);
// Every piece of text[from..] between separators, empty ones kept in their places.
std::vector<std::string> SplitAll(const std::string& text, char sep, size_t from = 0);

}  // namespace cloudsim

#endif
