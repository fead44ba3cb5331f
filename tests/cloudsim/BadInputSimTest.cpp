// Bad input gets an HTTP error with a clear message and a journal line; the simulator keeps
// serving. Bad fixtures and command lines stop it before it listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "SimFixture.h"

namespace simtest {
namespace {

using BadInputSimTest = SimTest;

// One row of the table: the request to send and the answer expected. The message is matched as a
// substring of the reply's error text and of the journal's, so a row can name just the telling
// part of a longer sentence.
struct BadRequest {
    const char* method;
    const char* path;
    std::string body;
    long status;
    const char* message;  // part of the "error" text
};

// The rows share one simulator and run in order, so every row after the first also shows that the
// refusals before it left the server answering. Refused admin requests under /_sim are held to the
// same journal rule as the cloud routes.
TEST_F(BadInputSimTest, RequestsGetAnHttpErrorAMessageAndAJournalLine) {
    const BadRequest cases[] = {
        {"GET", "/v9/nothing", "", 404, "no route for GET /v9/nothing"},
        {"DELETE", "/v2/m", "", 405, "method DELETE not allowed on /v2/m"},
        {"POST", "/v2/s", "{\"t\":", 400, "malformed JSON body"},
        {"POST", "/v2/s", "[1,2]", 400, "an account command is a JSON object body"},
        {"POST", "/v2/s", R"({"t":"Explode","u":"alice","p":"alice-pass"})", 404, "unknown command \"Explode\""},
        {"POST", "/v2/s", R"({"t":"Register","sn":"x","u":"alice","p":"alice-pass"})", 400, "needs \"n2\""},
        {"POST", "/v2/s", std::string(2 * 1024 * 1024, 'x'), 413, "larger than the limit"},
        {"POST", "/_sim/faults", R"({"route":"/v2/m","fault":"explode"})", 400, "\"fault\" must be one of"},
        {"POST", "/_sim/faults", R"({"route":"v2","fault":"reset"})", 400, "\"route\" must be a text"},
        {"POST", "/_sim/faults", R"({"route":"/v2","fault":"delay"})", 400, "needs \"ms\""},
        {"POST", "/_sim/faults", R"({"route":"/v2","fault":"reset","count":1,"probability":0.5})", 400, "not both"},
        {"POST", "/_sim/faults", R"({"route":"/v2","fault":"reset","probability":2})", 400, "\"probability\" must be"},
        {"POST", "/_sim/faults", R"({"route":"/v2","fault":"reset","colour":"red"})", 400, "unknown member"},
        {"PUT", "/_sim/state", R"({"devices":[{"name":"a"}]})", 400, "needs the text member \"sn\""},
        {"PUT", "/_sim/state", R"({"users":{}})", 400, "\"users\" must be an array"},
        {"POST", "/_sim/devices/none/offline", "", 404, "no device none"},
    };
    for (const BadRequest& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        HttpResult r = Request(c.method, m_sim.url() + c.path, c.body);
        EXPECT_EQ(r.status, c.status);
        Json body = r.json();
        EXPECT_NE(TextOf(body.get(), "error").find(c.message), std::string::npos) << r.body;
        Json journal = m_sim.journal();
        // The newest line must belong to the request just sent, so the journal read may not list
        // itself in its own reply. An empty journal gives index -1, for which cJSON returns null.
        const cJSON* last = cJSON_GetArrayItem(journal.get(), cJSON_GetArraySize(journal.get()) - 1);
        EXPECT_EQ(TextOf(last, "status"), std::to_string(c.status));
        EXPECT_NE(TextOf(last, "error").find(c.message), std::string::npos) << Print(last);
    }
    // An escaped "/" stays inside its segment, and a state refused leaves the state as it was.
    HttpResult r = Request("GET", m_sim.url() + "/v2/m/alice-nvr-1%2Fextra", "", "alice:alice-pass");
    // The decoded name "alice-nvr-1/extra" matches no device, which is a normal empty result with
    // status 200. The unescaped form below has one path segment more and finds no route, hence
    // 404.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"result":0,"data":[]})");
    EXPECT_EQ(Request("GET", m_sim.url() + "/v2/m/alice-nvr-1/extra", "", "alice:alice-pass").status, 404);
    // One refused PUT above carried a devices list without alice-nvr-1. Finding that device still
    // present shows that nothing of a refused state was applied.
    Json state = m_sim.state();
    EXPECT_NE(Find(state.get(), "devices", "name", "alice-nvr-1"), nullptr);
    // The login plays the same part for the users list, which another refused PUT tried to replace
    // with an object.
    void* a = alice();
    ASSERT_NE(a, nullptr);
}

TEST_F(BadInputSimTest, MalformedRequestHeadsAreRefused) {
    const std::string hostPort = m_sim.hostPort();
    const uint16_t port = static_cast<uint16_t>(std::stoi(hostPort.substr(hostPort.find(':') + 1)));
    // These heads go out over a plain socket because an HTTP client library would not send them as
    // written. They are a line that is no request line, a header without a colon, a length that is
    // no number and a target of 70000 characters.
    for (const std::string& raw :
         {std::string("NONSENSE\r\n\r\n"), std::string("GET /v2/m HTTP/1.1\r\nno colon\r\n\r\n"),
          std::string("POST /v2/s HTTP/1.1\r\nContent-Length: ten\r\n\r\n"),
          std::string("GET /") + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n"}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
        // The buffer starts zeroed and recv is offered one byte less, so the text stays terminated
        // when a failure prints it.
        char buf[512] = {0};
        const ssize_t n = ::recv(fd, buf, sizeof(buf) - 1, 0);
        ::close(fd);
        // "HTTP/1.1 400" is exactly 12 characters, so more than 12 bytes must have come before the
        // head is cut out. It is a fatal check because a closed or failed connection gives 0 or
        // -1.
        ASSERT_GT(n, 12);
        const std::string head(buf, 12);
        EXPECT_TRUE(head == "HTTP/1.1 400" || head == "HTTP/1.1 413") << buf;
    }
    // Still serving.
    EXPECT_NE(alice(), nullptr);
}

// Fixture and command-line faults end the simulator with status 2 and a reason on stderr,
// before the listening line.
TEST(CloudSimCommandLine, BadFixturesAndOptionsStopItBeforeListening) {
    // Two devices with different names share serial number 1, so the duplicate serial is the fault
    // under test. The temporary stream closes at the end of its statement, which puts the file on
    // disk before any simulator starts.
    const std::string bad = ::testing::TempDir() + "cloudsim_bad_fixture.json";
    std::ofstream(bad) << R"({"devices":[{"name":"a","sn":"1"},{"name":"b","sn":"1"}]})";
    const std::string binary = QUORVA_CLOUDSIM_BINARY;
    // Misspelt members are refused with their place and the member meant.
    const auto fixture = [](const std::string& name, const std::string& text) {
        // Each fixture needs a file name of its own: the whole table is built before the first
        // run, so a reused name would leave just the last text for all of them.
        const std::string path = ::testing::TempDir() + name;
        std::ofstream(path) << text;
        return "--fixture " + path;
    };
    // Where a row pairs a bad number with --media /nonexistent, the expected reason is the
    // number's, so the option's value must be checked before the missing directory is reported.
    // The live feed rows use 0 and 65, the values just outside 1 to 64.
    const struct {
        std::string args;
        const char* reason;
    } cases[] = {
        {fixture("owner.json", R"({"devices":[{"name":"a","sn":"1","onwer":"alice"}]})"),
         "unknown member devices[0].onwer; did you mean \"owner\"?"},
        {fixture("online.json", R"({"devices":[{"name":"a","sn":"1","channels":[{"id":1,"onlin":true}]}]})"),
         "unknown member devices[0].channels[0].onlin; did you mean \"online\"?"},
        {fixture("share.json", R"({"share":[{"device":"a","target":"b"}]})"),
         "unknown member share; did you mean \"shares\"?"},
        {fixture("tags.json", R"({"_note":1,"users":[{"name":"a","password":"b","_tag":1,"colour":"red"}]})"),
         "unknown member users[0].colour (a tag of your own starts with \"_\")"},
        {"--fixture " + bad, "serial number 1 is given twice"},
        {"--fixture /nonexistent.json", "cannot read fixture"},
        {"--listen 127.0.0.1:99999", "--listen wants HOST:PORT"},
        {"--listen 0.0.0.0:0", "is not loopback"},
        {"--listen [::]:0", "is not loopback"},
        {"--listen ::1:0", "--listen wants HOST:PORT"},  // IPv6 needs its brackets
        {"--tls-cert /nonexistent.pem", "--tls-cert and --tls-key go together"},
        {"--tls --tls-cert a.pem --tls-key b.pem", "--tls makes its own certificate"},
        {"--tls-cert /nonexistent.pem --tls-key /nonexistent.key", "cannot load the certificate /nonexistent.pem"},
        {"--seed x", "--seed wants a number"},
        {"--bogus", "unknown option"},
        {"--max-connections 0", "--max-connections wants a number"},
        {"--head-timeout x", "--head-timeout wants milliseconds"},
        {"--max-live-feeds 0 --media /nonexistent", "--max-live-feeds wants a number from 1 to 64"},
        {"--max-live-feeds 65 --media /nonexistent", "--max-live-feeds wants a number from 1 to 64"},
        {"--media-cache-bytes 1M --media /nonexistent", "--media-cache-bytes wants a number of bytes"},
        {"--max-live-feeds 2", "go with --media DIR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // popen gives back standard output alone, so standard error is merged into it to catch the
        // reason. Arguments pass through a shell, which is why a row can hold several options in
        // one string.
        FILE* p = popen((binary + " " + c.args + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof(buf), p) != nullptr) out += buf;
        // The output is read to its end first, so the process is not blocked on a full pipe when
        // pclose waits for it. A shell that cannot find the binary exits with 127, and a crash
        // does not give 2 either, so both fail the check.
        const int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_EQ(out.find("listening on http://127"), std::string::npos);
    }
}

}  // namespace
}  // namespace simtest
