// Runs quorva-cloudsim as a child process for a test and talks to its admin API.
#ifndef QUORVA_TESTS_CLOUDSIM_PROCESS_H
#define QUORVA_TESTS_CLOUDSIM_PROCESS_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "QuorvaCloudSim.h"

namespace simtest {

struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

struct HttpResult {
    long status = 0;  // 0: no answer
    std::string body;
    std::string headers;  // the reply's head as it came
    Json json() const;    // null when the body is no JSON
};

// One request over libcurl; the target is sent as given (no normalisation). An https server
// is verified against caFile when given. A method other than GET and HEAD is typed
// application/json unless `headers` ("Name: value"; "Name:" leaves one out) give a type.
HttpResult Request(const std::string& method, const std::string& url, const std::string& body = "",
                   const std::string& userPwd = "", const std::string& caFile = "",
                   const std::vector<std::string>& headers = {});

class CloudSim {
public:
    // Starts the simulator with the fixture (default: the shipped sample) and extra options;
    // the test fails (ADD_FAILURE) when it does not print its address.
    explicit CloudSim(std::vector<std::string> args = {});
    ~CloudSim();
    CloudSim(const CloudSim&) = delete;
    CloudSim& operator=(const CloudSim&) = delete;

    bool running() const { return m_process->running(); }
    pid_t pid() const { return m_process->pid(); }
    uint16_t port() const;
    const std::string& url() const { return m_process->url(); }  // "http://127.0.0.1:N" ("https://" with --tls)
    std::string hostPort() const { return url().substr(url().find("://") + 3); }
    const std::string& caFile() const { return m_process->caFile(); }  // with --tls: the CA that verifies it
    const std::string& firstLines() const { return m_process->lines(); }

    HttpResult admin(const std::string& method, const std::string& path, const std::string& body = "") const;
    Json state() const;
    bool putState(const cJSON* state) const;
    Json journal() const;
    // Adds one fault rule (JSON text); false when it was refused.
    bool fault(const std::string& rule) const;

private:
    std::unique_ptr<quorva::cloudsim::Process> m_process;
};

std::string SampleFixture();
std::string Print(const cJSON* item);
// The element of array `list` of `state` whose text member `key` is `value`, or null.
cJSON* Find(cJSON* state, const char* list, const char* key, const std::string& value);

}  // namespace simtest

#endif
