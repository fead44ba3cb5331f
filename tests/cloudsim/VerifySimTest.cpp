// A host's CI scripting the simulator request by request: fault rules that pick one command,
// one account, one device or one query out of a shared endpoint, a reply of the host's own,
// and the journal read back as a verification API (filters, counts, redacted bodies).
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "SimFixture.h"

namespace simtest {
namespace {

using VerifySimTest = SimTest;

// These bodies all go to /v2/s, where "t" names the command and "u" the account, so the path alone
// cannot tell them apart.
const char kShareSet[] = R"({"t":"ShareSet","u":"alice","p":"alice-pass","n":"alice-cam-2","st":"carol"})";
const char kAliceLogin[] = R"({"t":"Register","u":"alice","p":"alice-pass"})";
const char kBobLogin[] = R"({"t":"Register","u":"bob","p":"bob-pass"})";

// Gives the HTTP status alone; the command's own result is in the reply body, which ResultOf
// reads.
long Post(const CloudSim& sim, const std::string& body) { return Request("POST", sim.url() + "/v2/s", body).status; }

// A number comes back as its digits, so result 18 reads "18", and a reply without a result gives
// an empty string.
std::string ResultOf(const HttpResult& r) {
    Json j = r.json();
    return TextOf(j.get(), "result");
}

TEST_F(VerifySimTest, RulesPickOneCommandUserDeviceOrQueryOutOfASharedEndpoint) {
    const struct {
        const char* rule;
        std::string hit;   // a request the rule fails
        std::string miss;  // one beside it on the same endpoint that it leaves alone
    } cases[] = {
        {R"({"command":"ShareSet","fault":"result","result":18})", kShareSet, kAliceLogin},
        {R"({"user":"bob","fault":"result","result":18})", kBobLogin, kAliceLogin},
        // By serial number; the body names the device by its user name.
        {R"({"route":"/v2/s","device":"QV1000000002","fault":"result","result":18})", kShareSet, kAliceLogin},
    };
    // The miss goes first, while the rule is in force, to show that the rule itself tells the two
    // requests apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(m_sim.fault(c.rule));
        EXPECT_EQ(ResultOf(Request("POST", m_sim.url() + "/v2/s", c.miss)), "0");
        EXPECT_EQ(ResultOf(Request("POST", m_sim.url() + "/v2/s", c.hit)), "18");
        // Without this the ShareSet rule of the first case would still fail kShareSet in the
        // third, and a device rule that matched nothing would go unnoticed.
        ASSERT_EQ(m_sim.admin("DELETE", "/_sim/faults").status, 200);
    }
    // By device in the path, and by query text.
    ASSERT_TRUE(m_sim.fault(R"({"device":"alice-cam-2","fault":"status","status":503})"));
    EXPECT_EQ(Request("GET", m_sim.url() + "/v2/m/alice-nvr-1", "", "alice:alice-pass").status, 200);
    // The rule gives the device's user name and this path its serial number, the reverse of the
    // third case above; both ways lead to the same device.
    EXPECT_EQ(Request("GET", m_sim.url() + "/KEVO/V1.0/Device/QV1000000002/ChannelList", "", "alice:alice-pass").status,
              503);
    ASSERT_TRUE(m_sim.fault(R"({"route":"/v2/p","query":"type=2","fault":"status","status":502})"));
    EXPECT_EQ(Request("GET", m_sim.url() + "/v2/p?type=2", "", "alice:alice-pass").status, 502);
    // Whatever type=1 answers is of no interest here, as long as it is not the rule's 502.
    EXPECT_NE(Request("GET", m_sim.url() + "/v2/p?type=1", "", "alice:alice-pass").status, 502);
}

// One POST adds both rules, and the ids in the reply follow their order, so the first id is that
// of bob's rule. Once it is removed bob can log in while alice is still refused.
TEST_F(VerifySimTest, OneRuleIsRemovedByItsIdAndTheOthersStay) {
    HttpResult added = m_sim.admin("POST", "/_sim/faults",
                                   R"([{"user":"bob","fault":"result","result":16},
                                       {"user":"alice","fault":"result","result":16}])");
    ASSERT_EQ(added.status, 200);
    Json ids = added.json();
    // cJSON holds numbers as doubles, and std::to_string on a double would put decimals into the
    // path.
    const std::string first = std::to_string(
        static_cast<long long>(cJSON_GetArrayItem(cJSON_GetObjectItem(ids.get(), "ids"), 0)->valuedouble));
    EXPECT_EQ(m_sim.admin("DELETE", "/_sim/faults/" + first).status, 200);
    EXPECT_EQ(m_sim.admin("DELETE", "/_sim/faults/" + first).status, 404);
    EXPECT_EQ(m_sim.admin("DELETE", "/_sim/faults/x").status, 404);
    EXPECT_NE(login("bob", "bob-pass"), nullptr);
    EXPECT_EQ(alice(), nullptr);
    // The rule's result 16 surfaces as 22 from QUORVA_GetLastError, so the two numbers must not be
    // taken for the same code.
    EXPECT_EQ(QUORVA_GetLastError(), 22u);
}

TEST_F(VerifySimTest, AReplyFaultSendsTheHostsStatusHeadersAndBody) {
    ASSERT_TRUE(m_sim.fault(R"({"route":"/v2/m","fault":"reply","status":200,
        "headers":{"Content-Type":"application/json; charset=gbk","X-Odd":"1"},
        "body":{"result":0,"data":[{"n":"ghost","sn":"QV-GHOST"}]}})"));
    HttpResult r = Request("GET", m_sim.url() + "/v2/m", "", "alice:alice-pass");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.headers.find("Content-Type: application/json; charset=gbk"), std::string::npos) << r.headers;
    EXPECT_NE(r.headers.find("X-Odd: 1"), std::string::npos) << r.headers;
    // A body given as JSON is sent as its compact text, while the string body below is sent bare,
    // without its quotes.
    EXPECT_EQ(r.body, R"({"result":0,"data":[{"n":"ghost","sn":"QV-GHOST"}]})");
    ASSERT_TRUE(m_sim.fault(R"({"route":"/v2/orgs","fault":"reply","status":418,"body":"teapot"})"));
    r = Request("GET", m_sim.url() + "/v2/orgs", "", "alice:alice-pass");
    EXPECT_EQ(r.status, 418);
    EXPECT_EQ(r.body, "teapot");
    // Refused in turn: a Content-Length header, a header value holding a line break (the raw
    // string leaves \r\n to the JSON parser), a body on a fault that is not a reply, a rule that
    // selects nothing, and an empty user.
    for (const char* bad : {R"({"route":"/v2","fault":"reply","headers":{"Content-Length":"9"}})",
                            R"({"route":"/v2","fault":"reply","headers":{"X-A":"1\r\nX-B: 2"}})",
                            R"({"route":"/v2","fault":"reset","body":"x"})", R"({"fault":"reset"})",
                            R"({"route":"/v2","user":"","fault":"reset"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(m_sim.admin("POST", "/_sim/faults", bad).status, 400);
    }
}

TEST_F(VerifySimTest, TheJournalFiltersCountsAndRedactsWhatTheHostSent) {
    // Through the library: the password's digest (and maybe the plain password) in the body,
    // Basic credentials on the queries. None of it reaches the journal.
    void* a = alice();
    ASSERT_NE(a, nullptr);
    void* find = QUORVA_FindCloudDevList(a);
    ASSERT_NE(find, nullptr);
    QUORVA_FindCloseDevList(find);
    const std::string sdk = m_sim.admin("GET", "/_sim/journal").body;
    // The journal keeps the request body as a string inside JSON, so its quotes appear escaped in
    // this text.
    EXPECT_NE(sdk.find(R"(\"p\":\"***\")"), std::string::npos) << sdk;
    for (const char* secret : {"alice-pass", "Basic ", "YWxpY2U6"}) EXPECT_EQ(sdk.find(secret), std::string::npos);
    // The counts below expect just the three requests that follow, so the library's own lines are
    // cleared away first.
    ASSERT_EQ(m_sim.admin("DELETE", "/_sim/journal").status, 200);

    ASSERT_EQ(Post(m_sim, kAliceLogin), 200);
    ASSERT_EQ(Post(m_sim, kShareSet), 200);
    ASSERT_EQ(Request("GET", m_sim.url() + "/v2/m", "", "bob:bob-pass").status, 200);
    // Filters given together must all match.
    Json shares = m_sim.admin("GET", "/_sim/journal?command=ShareSet&user=alice").json();
    ASSERT_EQ(cJSON_GetArraySize(shares.get()), 1);
    const cJSON* line = cJSON_GetArrayItem(shares.get(), 0);
    EXPECT_EQ(TextOf(line, "user"), "alice");
    Json body(cJSON_Parse(TextOf(line, "body").c_str()));
    EXPECT_EQ(TextOf(body.get(), "p"), "***");
    EXPECT_EQ(TextOf(body.get(), "st"), "carol");

    // Worked out from a line read back, so the test does not depend on whether clearing the
    // journal restarts the numbering.
    const long long first = std::stoll(TextOf(line, "seq")) - 1;  // the login's line
    // With the login at first, ShareSet is first + 1 and bob's GET first + 2. So since=first+2
    // leaves one line, and since=first+1 leaves two, of which one is a POST. carol counts 0
    // because she is the target of the share, not the account that sent it.
    const struct {
        std::string query;
        const char* count;
    } counts[] = {
        {"method=GET&user=bob", "1"},
        {"path=/v2/s&command=Register", "1"},
        {"path=/v2/*", "3"},
        {"user=carol", "0"},
        {"since=" + std::to_string(first + 2), "1"},  // inclusive
        {"since=" + std::to_string(first + 1) + "&method=POST", "1"},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.query);
        Json n = m_sim.admin("GET", "/_sim/journal/count?" + c.query).json();
        EXPECT_EQ(TextOf(n.get(), "count"), c.count);
    }
    // An unknown filter is refused rather than ignored, as ignoring it would return lines the
    // caller meant to leave out.
    EXPECT_EQ(m_sim.admin("GET", "/_sim/journal?colour=red").status, 400);
    EXPECT_EQ(m_sim.admin("GET", "/_sim/journal/count?since=x").status, 400);
}

TEST_F(VerifySimTest, TheJournalIsReadPageByPage) {
    for (int i = 0; i < 5; ++i) Request("GET", m_sim.url() + "/v2/m", "", "alice:alice-pass");
    // The path is 60005 characters long, far more than the journal keeps of one.
    const std::string longPath = "/v2/x" + std::string(60000, 'a');
    Request("GET", m_sim.url() + longPath);
    std::vector<std::string> seqs;
    std::string since = "1";
    // Follows the X-Sim-Next-Since header from page to page and stops at a reply without it. With
    // a limit of 2 the six requests come as 1 and 2, 3 and 4, 5 and 6.
    while (!since.empty()) {
        HttpResult page = m_sim.admin("GET", "/_sim/journal?limit=2&since=" + since);
        Json lines = page.json();
        EXPECT_LE(cJSON_GetArraySize(lines.get()), 2);
        const cJSON* line = nullptr;
        cJSON_ArrayForEach(line, lines.get()) seqs.push_back(TextOf(line, "seq"));
        const size_t at = page.headers.find("X-Sim-Next-Since: ");
        // 18 is the length of the header's name with its colon and space; the value runs up to the
        // carriage return.
        since = at == std::string::npos ? "" : page.headers.substr(at + 18, page.headers.find('\r', at) - at - 18);
    }
    // The simulator is new, so numbering starts at 1. Because since is inclusive, a next value off
    // by one would show here as a repeated or missing number.
    EXPECT_EQ(seqs, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    Json last = m_sim.admin("GET", "/_sim/journal?since=6").json();
    const cJSON* line = cJSON_GetArrayItem(last.get(), 0);
    EXPECT_EQ(TextOf(line, "path").size(), 2048u);
    EXPECT_EQ(TextOf(line, "pathCut"), "true");
}

// Keeps the journal in a file as well. File() is static because the base class is built from its
// result before this object exists, and the process ID in the name keeps test programs running
// side by side apart.
class JournalShapesTest : public SimTest {
protected:
    JournalShapesTest() : SimTest({"--journal", File()}) {}
    ~JournalShapesTest() override { std::remove(File().c_str()); }
    static std::string File() {
        return ::testing::TempDir() + "cloudsim_journal_shapes_" + std::to_string(::getpid()) + ".log";
    }
};

// The key decides, not the value: Token is hidden in spite of its capital, while "n" may hold the
// text "password". Arrays, objects, numbers, true and null all become the string ***, and a
// repeated key is hidden both times. In a query pass%77ord counts as password but is kept as sent,
// a bare token has no value to hide, and an empty digest still shows ***.
TEST_F(JournalShapesTest, SecretsAreHiddenAtAnyDepthWhateverTheyHoldAndInTheQuery) {
    const struct {
        const char* body;
        const char* query;
        const char* shownBody;
        const char* shownQuery;
    } cases[] = {
        {R"({"p":["array-secret"]})", "", R"({"p":"***"})", ""},
        {R"({"password":{"v":"nested-secret"}})", "", R"({"password":"***"})", ""},
        {R"({"pw":"pw-secret","u":"alice"})", "", R"({"pw":"***","u":"alice"})", ""},
        {R"({"list":[{"devices":[{"Token":20240101,"n":"password"}]}]})", "",
         R"({"list":[{"devices":[{"Token":"***","n":"password"}]}]})", ""},
        {R"({"apiKey":true,"secretNote":null,"p":"first-secret","p":"again-secret"})", "",
         R"({"apiKey":"***","secretNote":"***","p":"***","p":"***"})", ""},
        {"", "password=query-secret&u=alice", "", "password=***&u=alice"},
        {"", "a=1&PW=upper-secret&pass%77ord=escaped-secret&token&digest=", "",
         "a=1&PW=***&pass%77ord=***&token&digest=***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.body) + "?" + c.query);
        const std::string target = m_sim.url() + "/v2/nowhere" + (*c.query != '\0' ? "?" : "") + c.query;
        // No route answers here, and the journal must record and redact the request all the same.
        EXPECT_EQ(Request(*c.body != '\0' ? "POST" : "GET", target, c.body).status, 404);
        Json line = LastJournalLine(m_sim);
        EXPECT_EQ(TextOf(line.get(), "body"), c.shownBody);
        EXPECT_EQ(TextOf(line.get(), "query"), c.shownQuery);
    }
    // Nor do the kept lines or the file hold any of them.
    std::ifstream in(File());
    // The simulator is still running, so the lines have to be in the file already, not just after
    // it exits.
    std::stringstream file;
    file << in.rdbuf();
    for (const std::string& text : {m_sim.admin("GET", "/_sim/journal").body, file.str()}) {
        // An empty text would pass the two checks below, so this first shows that the requests
        // were recorded.
        EXPECT_NE(text.find("/v2/nowhere"), std::string::npos);
        // The secret strings in the table share this ending, so one search covers them; the
        // numeric Token has no such ending and is looked for by itself.
        EXPECT_EQ(text.find("-secret"), std::string::npos) << text;
        EXPECT_EQ(text.find("20240101"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace simtest
