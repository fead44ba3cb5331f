// Fault rules: which requests misbehave and how. The choice is made once per request, before
// any handler runs; probabilities draw from the run's seed, so a run repeats exactly.
#ifndef QUORVA_CLOUDSIM_FAULTS_H
#define QUORVA_CLOUDSIM_FAULTS_H

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

namespace cloudsim {

enum class FaultKind { Delay, Trickle, Status, Result, Reset, CloseAfterHeaders, Truncate, Garbage, Silence };

const char* FaultName(FaultKind kind);

struct FaultRule {
    long long id = 0;
    std::string route;   // path prefix, or a glob when it holds '*', '?' or '['
    std::string method;  // "" for every method
    FaultKind kind = FaultKind::Delay;
    int ms = 0;
    int status = 500;
    int result = 1;
    long long count = -1;    // requests left; -1: no limit
    double probability = 1;  // chance per matching request
    long long applied = 0;
};

class Faults {
public:
    // Validates one rule object; false with the reason.
    static bool ParseRule(const cJSON* obj, FaultRule& rule, std::string& why);

    void reseed(uint64_t seed);
    long long add(FaultRule rule);
    void clear();
    std::string rulesJson() const;
    // The first rule matching method and raw path that fires for this request, if any.
    bool pick(const std::string& method, const std::string& path, FaultRule& out);

private:
    mutable std::mutex m_mutex;
    std::vector<FaultRule> m_rules;
    long long m_nextId = 1;
    std::mt19937_64 m_rng{0};
};

}  // namespace cloudsim

#endif
