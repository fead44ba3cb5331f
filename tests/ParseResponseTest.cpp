// The reply envelope every request goes through: the "result" mapping and the "data" rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "LogCapture.h"

using ns_Zantor::CCloudBase;

namespace {

TEST(ParseResponseTest, EnvelopeGivesTheMappedCode) {
    const struct {
        const char* reply;
        int dataRequired;
        int code;
        const char* line;  // "" when none is expected
    } cases[] = {
        {R"({"result":0,"data":[1]})", 1, 0, ""},
        {R"({"result":0})", 0, 0, ""},
        {R"({"result":0})", 1, 9, "Get Data failed, return buf : {\"result\":0}"},
        {R"({"data":[1]})", 1, 1, ""},  // no "result" is a refusal
        {R"({"result":16})", 1, 22, ""},
        {R"({"result":50})", 1, 115, ""},
        {R"({"result":99})", 1, 1, ""},
        // Whatever stands before the first brace, such as a status line and headers, is skipped.
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"result\":0,\"data\":{}}", 1, 0, ""},
        {"busy", 1, 9, "Parse response msg fail, return buf : busy"},
        {R"({"result":0,"data":)", 1, 9, "Parse response msg fail"},
        {"{ no closing brace", 1, 9, "Parse response msg fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        qtest::LogCapture log;
        log.mark();
        cJSON* pData = nullptr;
        cJSON* pRoot = nullptr;
        EXPECT_EQ(CCloudBase::parseResponse(c.reply, c.dataRequired, &pData, &pRoot), c.code);
        if (c.code == 0) {
            ASSERT_NE(pRoot, nullptr);
            EXPECT_EQ(pData != nullptr, c.dataRequired == 1);
        } else {
            EXPECT_EQ(pRoot, nullptr) << "a failed parse hands out no tree";
        }
        if (*c.line != '\0') {
            EXPECT_TRUE(log.contains(c.line));
        }
        cJSON_Delete(pRoot);
    }
    EXPECT_EQ(CCloudBase::parseResponse(nullptr, 1, nullptr, nullptr), 1);

    // A hostile nesting depth is refused by the parser, not followed down the stack.
    const std::string deep = "{\"result\":0,\"data\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    EXPECT_EQ(CCloudBase::parseResponse(deep.c_str(), 1, nullptr, nullptr), 9);
}

// What the parser holds at its peak, each block as the allocator takes it (16 bytes more,
// rounded to 16).
struct ParsePeak {
    static std::unordered_map<void*, size_t>& live() {
        static std::unordered_map<void*, size_t> s_live;
        return s_live;
    }
    static size_t& now() {
        static size_t s_now = 0;
        return s_now;
    }
    static size_t& peak() {
        static size_t s_peak = 0;
        return s_peak;
    }
    static void* allocate(size_t n) {
        void* p = std::malloc(n);
        const size_t cost = (n + 31) / 16 * 16;
        live()[p] = cost;
        peak() = std::max(peak(), now() += cost);
        return p;
    }
    static void release(void* p) {
        now() -= live()[p];
        live().erase(p);
        std::free(p);
    }
    static size_t of(const std::string& text) {
        cJSON_Hooks hooks{allocate, release};
        cJSON_InitHooks(&hooks);
        now() = peak() = 0;
        cJSON_Delete(cJSON_Parse(text.c_str()));
        cJSON_InitHooks(nullptr);
        return peak();
    }
};

// The count a reply passes before its parse is never below what the parser takes, on the way
// to a fault too, and for a well-formed text it is what the parser takes, a node and a number's
// block more at most.
TEST(ParseResponseTest, ParseCostIsWhatTheParserTakesAtMost) {
    std::string many = R"({"result":0,"data":[)";
    for (int i = 0; i < 1000; ++i) many += R"({"n":"dev","os":true,"np":"8000;9000"},"",[],0,)";
    many += "null]}";
    const struct {
        std::string text;
        bool wellFormed;
    } cases[] = {
        {R"({"result":0,"data":[0,0,0]})", true},
        {many, true},
        // Quotes, brackets, commas and colons inside strings, escaped quotes and backslashes.
        {R"({"a":"x\"],[{,:","b":[{},[],{"c":null}],"d":-1.5e3,"e":"\\","f":"\\\"\u00e9"})", true},
        {"{ \"k\" :\t\"v\" ,\n\"n\" : [ true , false ] }", true},
        {R"({"x":-)" + std::string(300, '1') + "}", true},
        // Only the first value is parsed.
        {R"({"a":1}{"b":[2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]})", true},
        {R"({"result":0,"data":[1,]})", false},
        {R"({"a":"b":1})", false},
        {R"({"d":["a":]})", false},
        {R"({"d":["a":1]})", false},
        {R"({"a":"unterminated)", false},
        {R"({"a":"\u12")", false},
        {R"({"a":[1,2,{"b":)", false},
        {R"({"a":1]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const size_t taken = ParsePeak::of(c.text);
        const size_t counted = ns_Zantor::JsonParseCost(c.text.c_str());
        EXPECT_GE(counted, taken);
        if (c.wellFormed) {
            EXPECT_LE(counted, taken + 2 * ((sizeof(cJSON) + 31) / 16 * 16));
        }
    }
    // The count stops once past its limit.
    EXPECT_LT(ns_Zantor::JsonParseCost(many.c_str(), 1000), 2000u);
}

}  // namespace
