// The reply envelope every request goes through: the "result" mapping and the "data" rule.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
