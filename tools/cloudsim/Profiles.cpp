// Named profiles: the fault rules of the usual weather, written as a host would post them,
// so docs/cloudsim.md can show each profile as the rules it stands for.
#include "Sim.h"

namespace cloudsim {

namespace {

struct Profile {
    const char* name;
    const char* rules;  // a JSON array of fault rules
    bool devicesOffline;
};

const Profile kProfiles[] = {
    // A few percent of every fault, drawn from the seed: the same seed and requests give the
    // same faults. The silence is short, so a client gives up within seconds.
    {"flaky",
     R"([{"route":"/","fault":"reset","probability":0.01},
         {"route":"/","fault":"close-after-headers","probability":0.01},
         {"route":"/","fault":"truncate","probability":0.01},
         {"route":"/","fault":"garbage","probability":0.01},
         {"route":"/","fault":"status","status":503,"probability":0.02},
         {"route":"/","fault":"result","result":1,"probability":0.01},
         {"route":"/","fault":"silence","ms":2000,"probability":0.01},
         {"route":"/","fault":"trickle","ms":2,"probability":0.01},
         {"route":"/","fault":"delay","ms":100,"jitter":400,"probability":0.03}])",
     false},
    // Every request late by 50 to 350 ms.
    {"slow", R"([{"route":"/","fault":"delay","ms":50,"jitter":300}])", false},
    // Every device offline; no fault rule.
    {"offline-devices", "[]", true},
};

}  // namespace

bool ProfileRules(const std::string& name, std::vector<FaultRule>& rules, bool& devicesOffline, std::string& why) {
    std::string names;
    for (const Profile& p : kProfiles) {
        names += names.empty() ? p.name : std::string(", ") + p.name;
        if (name != p.name) continue;
        JsonPtr doc = ParseJson(p.rules, why);
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, doc.get()) {
            rules.emplace_back();
            if (!Faults::ParseRule(item, rules.back(), why)) return false;
        }
        devicesOffline = p.devicesOffline;
        return true;
    }
    why = "unknown profile \"" + name + "\" (" + names + ")";
    return false;
}

}  // namespace cloudsim
