// Fault rules: which requests misbehave and how. The choice is made once per request, before
// any handler runs; probabilities draw from the run's seed, so a run repeats exactly.
#ifndef QUORVA_CLOUDSIM_FAULTS_H
#define QUORVA_CLOUDSIM_FAULTS_H

#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <cjson/cJSON.h>

namespace cloudsim {

enum class FaultKind { Delay, Trickle, Status, Result, Reset, CloseAfterHeaders, Truncate, Garbage, Silence, Reply };

const char* FaultName(FaultKind kind);

// Header lines every reply fault carries (a rule cannot set them): its body is sandboxed and
// never sniffed into something else.
constexpr const char* kReplyFaultHeaders[][2] = {{"Content-Security-Policy", "sandbox"},
                                                 {"X-Content-Type-Options", "nosniff"}};

// A raw path against a path prefix, or a glob when `pattern` holds '*', '?' or '['.
bool PathMatches(const std::string& pattern, const std::string& path);

// What a rule may match of a request.
struct RequestFacts {
    std::string method;
    std::string path;   // raw
    std::string query;  // raw
    std::string command;
    std::string user;
    std::set<std::string> names;  // decoded path segments, body texts, and their devices' names and serials
    std::set<std::string> calls;  // the SDK functions that send such a request (Calls.h)
};

struct FaultRule {
    long long id = 0;
    std::string route;    // path prefix, or a glob when it holds '*', '?' or '['; "" any
    std::string method;   // "" for every method
    std::string command;  // "t"/"st" of an account command; "" any
    std::string user;     // account named by the request; "" any
    std::string device;   // device user name or serial in the path or body; "" any
    std::string query;    // text the raw query must hold; "" any
    std::string call;     // SDK function whose requests it is for (Calls.h); "" any
    FaultKind kind = FaultKind::Delay;
    std::vector<std::pair<std::string, std::string>> headers;  // reply: extra header lines
    std::string body;                                          // reply: the body
    bool bodyIsJson = false;
    int ms = 0;
    int jitterMs = 0;  // delay, trickle: up to this much more, drawn per request
    int status = 500;
    int result = 1;
    long long count = -1;    // requests left; -1: no limit
    double probability = 1;  // chance per matching request
    long long applied = 0;
};

class Faults {
public:
    // The rules with their counts left, the next ID and the draws' generator: what a named
    // snapshot keeps.
    struct Saved {
        std::vector<FaultRule> rules;
        long long nextId = 1;
        std::mt19937_64 rng;
    };

    // Validates one rule object; false with the reason.
    static bool ParseRule(const cJSON* obj, FaultRule& rule, std::string& why);

    void reseed(uint64_t seed);
    long long add(FaultRule rule);
    bool remove(long long id);  // false when there is no such rule
    void clear();
    std::string rulesJson() const;
    // The first rule matching the request that fires for it, if any.
    bool pick(const RequestFacts& request, FaultRule& out);
    Saved save() const;
    void restore(const Saved& saved);

private:
    mutable std::mutex m_mutex;
    std::vector<FaultRule> m_rules;
    long long m_nextId = 1;
    std::mt19937_64 m_rng{0};
};

}  // namespace cloudsim

#endif
