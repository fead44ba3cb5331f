// Device lists: the full list (GET /v2/m) and the paged list (POST /v3/m), their key sets,
// the record buffer carried across the elements of one reply, and their failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"
#include "mem_management.h"

using qtest::Ptr;

namespace {

// Each test gives m_cloud a reply, starts a find, and reads the records back through the handle.
// fullList does all of this in one step, while pagedFind returns the handle so that a test can
// inspect or expect a failure. A handle that is not null has to be closed, either by drain or by
// the test itself.
class DeviceListTest : public qtest::TrackedLoginFixture {
protected:
    // Every record of a list, then closes it.
    static std::vector<QUORVA_CLOUD_DEV_INFO_S> drain(void* find) {
        std::vector<QUORVA_CLOUD_DEV_INFO_S> out;
        QUORVA_CLOUD_DEV_INFO_S info;
        std::memset(&info, 0, sizeof(info));
        while (QUORVA_FindNextDevInfo(find, &info) == 1) out.push_back(info);
        // The end of the list is reported as a failed call with QUORVA_ERR_NO_DATA. It is checked
        // here, before the close makes another SDK call.
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
        // Paged handles are passed to drain as well, so this close function has to accept both
        // kinds.
        EXPECT_EQ(QUORVA_FindCloseDevList(find), 1);
        return out;
    }

    std::vector<QUORVA_CLOUD_DEV_INFO_S> fullList(const std::string& reply) {
        m_cloud.onJson("GET", "/v2/m", reply);
        void* find = QUORVA_FindCloudDevList(m_login);
        EXPECT_NE(find, nullptr) << reply;
        // A null handle has already been recorded as a failure above. Returning an empty vector
        // keeps drain from running on it and lets the caller's size check end the test.
        return find ? drain(find) : std::vector<QUORVA_CLOUD_DEV_INFO_S>{};
    }

    void* pagedFind(const std::string& reply, const QUORVA_PAGE_FIND_COND_S& cond) {
        // The handle is not checked here because some callers expect null.
        m_cloud.onJson("POST", "/v3/m", reply);
        return QUORVA_FindCloudDevList_V30(m_login, &cond);
    }
};

}  // namespace

TEST_F(DeviceListTest, FullListIsAnAuthenticatedGetReadWithTheFullKeySet) {
    // The reply mixes the keys of both lists, so the test shows what is read and also what is
    // ignored. Numbers may arrive as text: "orgid":"12" gives 12. Of "8000;9000" only the first
    // port is kept.
    m_cloud.onJson("GET", "/v2/m",
                   R"({"result":0,"data":[{"ip":"10.0.0.7","n":"devuser","n2":"Front door","t":"T1","sn":"SN-1",)"
                   R"("orgid":"12","np":"8000;9000","cm":3,"df":4,"os":"true","dvt":7,)"
                   R"("id":99,"sf":"true","dt":123,"so":"x","cos":5}]})");
    void* find = QUORVA_FindCloudDevList(m_login);
    ASSERT_NE(find, nullptr);
    ASSERT_EQ(m_cloud.count(), 1u);
    const auto req = m_cloud.last();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/v2/m");
    EXPECT_EQ(req.authorization, "user:pwd");
    EXPECT_TRUE(m_log.contains("(QUORVA_FindCloudDevList) NFind cloud device list succeed, userID : " + Ptr(m_login) +
                               ", find handle : " + Ptr(find) + ", Count : 1"));

    const auto recs = drain(find);
    ASSERT_EQ(recs.size(), 1u);
    const auto& r = recs[0];
    EXPECT_STREQ(r.szDevIP, "10.0.0.7");
    EXPECT_STREQ(r.szDevUserName, "devuser");
    EXPECT_STREQ(r.szDevName, "Front door");
    EXPECT_STREQ(r.szT, "T1");
    EXPECT_STREQ(r.szDevSN, "SN-1");
    EXPECT_EQ(r.dwOrgID, 12u);
    EXPECT_EQ(r.dwDevPort, 8000u);
    EXPECT_EQ(r.dwCM, 3u);
    EXPECT_EQ(r.dwDF, 4u);
    EXPECT_EQ(r.dwOnline, 1u);
    EXPECT_EQ(r.dwDevType, 7u);
    // Keys of the paged set are not read by the full list.
    EXPECT_EQ(r.dwDevID, 0u);
    EXPECT_EQ(r.dwShareFlag, 0u);
    EXPECT_EQ(r.llDevTime, 0);
    EXPECT_STREQ(r.szSO, "");
    EXPECT_STREQ(r.szDevName2, "");
    EXPECT_EQ(r.dwCOS, 0u);
}

// One record buffer serves the whole reply, so a key missing from an element keeps the value of
// the element before. The online flag is the exception: it is worked out afresh for each element
// and is 0 when "os" is missing.
TEST_F(DeviceListTest, MissingKeysCarryOverFromTheElementBefore) {
    const auto recs = fullList(
        R"({"result":0,"data":[)"
        R"({"ip":"1.1.1.1","n":"a","n2":"A","sn":"S1","orgid":5,"np":"8000;9000","os":"TRUE","dvt":2,"cm":1,"df":1},)"
        R"({"n":"b","np":";9000"},)"
        R"({"n":"c","np":"","os":"t"},)"
        R"({"n":"d","os":"trueX"},)"
        R"({"n":"e","np":"  -12abc","os":"false"},)"
        R"({"n":"f","ip":"2.2.2.2","np":";;","os":""}]})");
    ASSERT_EQ(recs.size(), 6u);
    struct Want {
        const char* user;
        const char* ip;
        unsigned int port;
        unsigned int online;
    };
    // For the port, b skips the empty item and takes 9000, c has no item and keeps 9000, e reads
    // the leading number -12 and ignores "abc", and f keeps that. For the flag, "TRUE", "t" and
    // "trueX" all count as online, while "false" and an empty text do not.
    const Want want[] = {{"a", "1.1.1.1", 8000, 1},
                         {"b", "1.1.1.1", 9000, 0},
                         {"c", "1.1.1.1", 9000, 1},
                         {"d", "1.1.1.1", 9000, 1},
                         {"e", "1.1.1.1", static_cast<unsigned int>(-12), 0},
                         {"f", "2.2.2.2", static_cast<unsigned int>(-12), 0}};
    for (size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(want[i].user);
        EXPECT_STREQ(recs[i].szDevUserName, want[i].user);
        EXPECT_STREQ(recs[i].szDevIP, want[i].ip);
        EXPECT_EQ(recs[i].dwDevPort, want[i].port);
        EXPECT_EQ(recs[i].dwOnline, want[i].online);
        // Every other field keeps the first element's values.
        EXPECT_STREQ(recs[i].szDevName, "A");
        EXPECT_STREQ(recs[i].szDevSN, "S1");
        EXPECT_EQ(recs[i].dwOrgID, 5u);
        EXPECT_EQ(recs[i].dwDevType, 2u);
        EXPECT_EQ(recs[i].dwCM, 1u);
    }
}

TEST_F(DeviceListTest, FirstElementWithoutKeysGivesEmptyFields) {
    // The first element has nothing to carry over, so the buffer must start out zeroed. A port
    // list without items leaves the port at 0 here, whereas the DDNS lookup turns it into
    // 4294967295.
    for (const char* np : {R"("np":"",)", R"("np":";",)", ""}) {
        SCOPED_TRACE(np);
        const auto recs = fullList(std::string(R"({"result":0,"data":[{)") + np + R"("n":"a"},{"n":"b","np":"7;8"}]})");
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_STREQ(recs[0].szDevIP, "");
        EXPECT_STREQ(recs[0].szDevSN, "");
        EXPECT_EQ(recs[0].dwDevPort, 0u);
        EXPECT_EQ(recs[0].dwOnline, 0u);
        EXPECT_EQ(recs[1].dwDevPort, 7u);
    }
}

TEST_F(DeviceListTest, ElementsThatAreNotObjectsHoldNoKeys) {
    // Elements that are not objects are not skipped: each still yields a record, filled with what
    // was carried over. The object nested in the last array is not searched, so its "x" never
    // appears.
    const auto recs = fullList(R"({"result":0,"data":[{"n":"a","sn":"S1","os":"true"},7,"text",null,[{"n":"x"}]]})");
    ASSERT_EQ(recs.size(), 5u);
    for (const auto& r : recs) {
        EXPECT_STREQ(r.szDevUserName, "a");
        EXPECT_STREQ(r.szDevSN, "S1");
    }
    EXPECT_EQ(recs[0].dwOnline, 1u);
    // The online flag is not carried over, even by an element that holds no keys.
    EXPECT_EQ(recs[4].dwOnline, 0u);
}

TEST_F(DeviceListTest, LongTextsAreCutToTheirFields) {
    const std::string ip(40, '9');
    const std::string sn(100, 's');
    const auto recs = fullList(R"({"result":0,"data":[{"ip":")" + ip + R"(","sn":")" + sn + R"("}]})");
    ASSERT_EQ(recs.size(), 1u);
    // One byte of each field goes to the terminator, so 15 of 40 characters remain here and 63 of
    // 100 in the serial number. Building a std::string stops at the terminator and so checks that
    // as well.
    EXPECT_EQ(std::string(recs[0].szDevIP), ip.substr(0, 15));
    EXPECT_EQ(std::string(recs[0].szDevSN), sn.substr(0, 63));
}

TEST_F(DeviceListTest, FullListFailuresLeaveNoHandleAndNoList) {
    struct Case {
        const char* reply;
        int status;
        unsigned int code;
        const char* line;
    };
    // The rows separate similar replies. A missing "data" is a parse failure, but "data" of the
    // wrong type counts as an empty list. An HTTP status of 401 wins over a body that says result
    // 0, and the unknown result 99 falls back to the general failure code 1.
    const Case cases[] = {
        {R"({"result":0,"data":[]})", 200, QUORVA_ERR_NO_DATA, "List is empty, retcode : 0, url : "},
        // "data" that is not an array holds no devices.
        {R"({"result":0,"data":{"n":"a","sn":"b"}})", 200, QUORVA_ERR_NO_DATA, "List is empty, retcode : 0, url : "},
        {R"({"result":0,"data":"none"})", 200, QUORVA_ERR_NO_DATA, "List is empty, retcode : 0, url : "},
        {R"({"result":0})", 200, QUORVA_ERR_PARSE_FAIL, "Parse response msg fail. Get Data failed, return buf : "},
        {"busy", 200, QUORVA_ERR_PARSE_FAIL, "Parse response msg fail, return buf : busy"},
        {R"({"result":16})", 200, QUORVA_ERR_USER_PWD_NOT_MATCH, "Parse response fail, retcode : 22, url : "},
        {R"({"result":43})", 200, QUORVA_ERR_CLOUD_RESULT_43, "Parse response fail, retcode : 112, url : "},
        {R"({"result":99})", 200, QUORVA_ERR_FAIL, "Parse response fail, retcode : 1, url : "},
        {R"({"result":0})", 401, QUORVA_ERR_HTTP_401, "Http Get msg by authentication fail, url : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_cloud.onJson("GET", "/v2/m", c.reply, c.status);
        m_log.mark();
        // Taken after the reply is set and just before the find, so the comparison below covers
        // only what the find allocates and releases.
        const uint32_t mem = ns_Zantor::MEM_GetUsrMemCount();
        EXPECT_EQ(QUORVA_FindCloudDevList(m_login), nullptr);
        EXPECT_EQ(QUORVA_GetLastError(), c.code);
        EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), mem) << "a failed find must destroy its list";
        EXPECT_TRUE(m_log.contains(c.line));
        const std::string code = std::to_string(static_cast<int>(c.code));
        EXPECT_TRUE(
            m_log.contains("(ns_Zantor::CQuorvaBase::getCloudDevList) Get cloud device list fail, retcode : " + code));
        EXPECT_TRUE(m_log.contains("(QUORVA_FindCloudDevList) Get cloud device list fail, retcode : " + code +
                                   ", cloud count userID : " + Ptr(m_login)));
    }
    // This relies on the 401 row being the last one: the log mark set for that row is still in
    // force. A row added after it would move the mark past this line.
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CCloudBase::getCloudDevListByUrl) Http Get msg by authentication fail, url : " + m_cloud.url() +
        "/v2/m "));

    qtest::ClosedPort closed;
    // Logging in succeeds although nothing can be reached at this address. The connection failure
    // only appears with the first request.
    void* other = loginTo(closed.url());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(QUORVA_FindCloudDevList(other), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_SERVER_FAIL);
}

TEST_F(DeviceListTest, PagedBodyCarriesTheWindowAndTheQueryItemsInOrder) {
    QUORVA_PAGE_FIND_COND_S cond{};
    cond.dwQuantity = 10;
    cond.dwStart = 5;
    cond.dwQueryNum = 2;
    // The struct order differs from the order in the body, which is type, cond, data. So {1, 2, 3}
    // is sent as "qt":1, "qc":3, "qd":2.
    cond.astQueryItem[0] = {1, 2, 3, {0}};  // type, data, cond
    cond.astQueryItem[1] = {-4, 5, 6, {0}};
    // Filled in although dwQueryNum is 2, to show that the count and not the content decides what
    // is sent.
    cond.astQueryItem[2] = {7, 8, 9, {0}};  // not used
    void* find = pagedFind(R"({"result":0,"num":1,"data":[{"n":"x"}]})", cond);
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(
        m_log.contains("(QUORVA_FindCloudDevList_V30) Find cloud device list succeed, find handle : " + Ptr(find)));
    ASSERT_EQ(m_cloud.count(), 1u);
    const auto req = m_cloud.last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v3/m");
    EXPECT_EQ(req.authorization, "user:pwd");
    EXPECT_EQ(req.body, R"({"quantity":10,"start":5,"qn":2,"arry":[{"qt":1,"qc":3,"qd":2},{"qt":-4,"qc":6,"qd":5}]})");
    EXPECT_EQ(QUORVA_FindCloseDevList_V30(find), 1);

    struct Case {
        int num;
        std::string arry;
    };
    std::string full;
    // Builds the expected array with QUORVA_MAX_PAGE_QUERY_ITEM identical items, each matching the
    // {7, 8, 9} set in the loop below.
    for (int k = 0; k < QUORVA_MAX_PAGE_QUERY_ITEM; ++k)
        full += (k ? "," : "") + std::string(R"({"qt":7,"qc":9,"qd":8})");
    // Zero and negative counts both give an empty array, but "qn" still carries the number as
    // passed, so -3 is sent as -3. The last row uses every slot, the largest count allowed.
    const Case cases[] = {{0, ""}, {-3, ""}, {QUORVA_MAX_PAGE_QUERY_ITEM, full}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.num);
        // Every slot is filled, so an item sent by mistake for a count of 0 or -3 would appear in
        // the body.
        for (auto& item : cond.astQueryItem) item = {7, 8, 9, {0}};
        cond.dwQueryNum = c.num;
        void* h = pagedFind(R"({"result":0,"num":1,"data":[{"n":"x"}]})", cond);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(m_cloud.last().body,
                  R"({"quantity":10,"start":5,"qn":)" + std::to_string(c.num) + R"(,"arry":[)" + c.arry + "]}");
        EXPECT_EQ(QUORVA_FindCloseDevList_V30(h), 1);
    }
}

TEST_F(DeviceListTest, PagedQueryNumAboveTheArrayIsRefusedBeforeSending) {
    QUORVA_PAGE_FIND_COND_S cond{};
    // One more than astQueryItem can hold. Accepting it would mean reading past the end of the
    // array.
    cond.dwQueryNum = QUORVA_MAX_PAGE_QUERY_ITEM + 1;
    EXPECT_EQ(pagedFind(R"({"result":0,"num":1,"data":[{"n":"x"}]})", cond), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindCloudDevList_V30) Invalid param, dwQueryNum : " +
                               std::to_string(QUORVA_MAX_PAGE_QUERY_ITEM + 1)));
    // The reply prepared above is a good one, so the null handle can only come from the check made
    // before sending.
    EXPECT_EQ(m_cloud.count(), 0u);
}

TEST_F(DeviceListTest, PagedListReadsThePagedKeySet) {
    QUORVA_PAGE_FIND_COND_S cond{};
    // The same keys mean different fields in the two lists. Here "n" fills szDevName and "n2"
    // fills szDevName2, while the full list puts them in szDevUserName and szDevName. The "np",
    // "cm" and "df" in this reply are present but not read, so those fields stay 0.
    void* find = pagedFind(
        R"({"result":0,"num":2,"data":[)"
        R"({"id":"41","sn":"SN4","n":"Yard","n2":"Yard cam","t":"T","ip":"10.1.1.1","dvt":9,"os":"True","sf":"TRUE",)"
        R"("dt":1700000000123,"so":"SO","orgid":3,"cos":2,"np":"8000","cm":5,"df":6},)"
        R"({"n":"Gate","sf":"no"}]})",
        cond);
    ASSERT_NE(find, nullptr);
    const auto recs = drain(find);
    ASSERT_EQ(recs.size(), 2u);
    const auto& r = recs[0];
    EXPECT_EQ(r.dwDevID, 41u);
    EXPECT_STREQ(r.szDevSN, "SN4");
    EXPECT_STREQ(r.szDevName, "Yard");
    EXPECT_STREQ(r.szDevName2, "Yard cam");
    EXPECT_STREQ(r.szDevUserName, "") << "the paged list has no device user name";
    EXPECT_STREQ(r.szT, "T");
    EXPECT_STREQ(r.szDevIP, "10.1.1.1");
    EXPECT_EQ(r.dwDevType, 9u);
    EXPECT_EQ(r.dwOnline, 1u);
    EXPECT_EQ(r.dwShareFlag, 1u);
    // The value does not fit in 32 bits, so this also checks that it is not narrowed on the way.
    EXPECT_EQ(r.llDevTime, 1700000000123LL);
    EXPECT_STREQ(r.szSO, "SO");
    EXPECT_EQ(r.dwOrgID, 3u);
    EXPECT_EQ(r.dwCOS, 2u);
    EXPECT_EQ(r.dwDevPort, 0u);
    EXPECT_EQ(r.dwCM, 0u);
    EXPECT_EQ(r.dwDF, 0u);
    // Second element: carried over except the two flags.
    const auto& s = recs[1];
    EXPECT_STREQ(s.szDevName, "Gate");
    EXPECT_STREQ(s.szDevName2, "Yard cam");
    EXPECT_EQ(s.dwDevID, 41u);
    EXPECT_EQ(s.llDevTime, 1700000000123LL);
    // "os" is missing and "sf" is "no". Both flags are worked out afresh for each element, so
    // neither keeps the 1 of the first record.
    EXPECT_EQ(s.dwOnline, 0u);
    EXPECT_EQ(s.dwShareFlag, 0u);
}

TEST_F(DeviceListTest, PagedNumDecidesHowManyElementsAreTaken) {
    const std::string three = R"("data":[{"n":"a"},{"n":"b"},{"n":"c"}])";
    const std::string two = R"("data":[{"n":"a"},{"n":"b"}])";
    struct Case {
        std::string reply;
        size_t records;  // (size_t)-1: the find fails with 12
    };
    // A separate marker is needed because 0 records is a valid outcome of its own: a find can
    // succeed and return a handle to an empty list.
    const size_t kEmpty = static_cast<size_t>(-1);
    // The count used is the smaller of "num" and the array length: 3 with two elements gives 2,
    // and 1 with three gives 1. A "num" of 0 or none fails the find, but -1 passes that check and
    // gives an empty list. The text "2" is read as 2, and "data" that is an object adds no records
    // whatever "num" says.
    const Case cases[] = {
        {R"({"result":0,"num":0,)" + two + "}", kEmpty},
        {R"({"result":0,)" + two + "}", kEmpty},
        {R"({"result":0,"data":{"num":2,"x":[]}})", kEmpty},  // "num" is read beside "data" only
        {R"({"result":0,"num":3,)" + two + "}", 2},
        {R"({"result":0,"num":1,)" + three + "}", 1},
        {R"({"result":0,"num":"2",)" + three + "}", 2},
        {R"({"result":0,"num":-1,)" + three + "}", 0},
        {R"({"result":0,"num":2,"data":{"n":"a","sn":"b"}})", 0},
    };
    QUORVA_PAGE_FIND_COND_S cond{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_log.mark();
        void* find = pagedFind(c.reply, cond);
        if (c.records == kEmpty) {
            EXPECT_EQ(find, nullptr);
            EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
            EXPECT_TRUE(m_log.contains("(ns_Zantor::CCloudBase::getCloudDevListV3) List is empty, retcode : 0, url : " +
                                       m_cloud.url() + "/v3/m, response : " + c.reply));
            continue;
        }
        ASSERT_NE(find, nullptr);
        const auto recs = drain(find);
        ASSERT_EQ(recs.size(), c.records);
        // Records must come back in reply order, starting from the first element, so cutting by
        // "num" drops elements from the end.
        for (size_t i = 0; i < recs.size(); ++i)
            EXPECT_EQ(recs[i].szDevName, std::string(1, static_cast<char>('a' + i)));
    }
}

TEST_F(DeviceListTest, PagedFailuresPassTheirCodeOn) {
    QUORVA_PAGE_FIND_COND_S cond{};
    // Result 16 gives retcode 22, the same mapping as for the full list.
    m_cloud.onJson("POST", "/v3/m", R"({"result":16})");
    EXPECT_EQ(QUORVA_FindCloudDevList_V30(m_login, &cond), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_USER_PWD_NOT_MATCH);
    EXPECT_TRUE(
        m_log.contains("(QUORVA_FindCloudDevList_V30) Get cloud device list fail, retcode : 22, cloud count userID : " +
                       Ptr(m_login)));

    qtest::ClosedPort closed;
    void* other = loginTo(closed.url());
    ASSERT_NE(other, nullptr);
    // The request never reaches a server, so this failure comes from the transport and not from a
    // parsed reply. It is logged under a different message than the one for a refused result.
    EXPECT_EQ(QUORVA_FindCloudDevList_V30(other, &cond), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_SERVER_FAIL);
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CCloudBase::getCloudDevListV3) Http Post Get Cloud Dev fail, retcode : 200"));
}
