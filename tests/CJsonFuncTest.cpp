#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <climits>
#include <cstring>
#include <string>

#include "LogCapture.h"
#include "json_getters.h"
#include "log.h"
#include "md5.h"
#include "text.h"

using namespace ns_Zantor;

namespace {

// Each key stands for one conversion case: text with a numeric prefix, fractions of both signs,
// values beyond 32 and 64 bits, numbers held as strings, and types that cannot be converted.
// "Result" is capitalised to test lookups that differ in case. Several tests share these entries,
// so changing one can break more than one table.
const char* const kDoc = R"({
    "s12x": "12x", "empty": "", "pos": 3.9, "neg": -3.9, "t": true, "f": false, "nul": null,
    "big": 5000000000, "negbig": -5000000000, "huge": 1e300, "sneg": "-5", "sbig": "99999999999",
    "s": "abcdef", "one": 1, "zero": 0, "sone": "1", "arr": [1], "obj": {}, "Result": 7, "d": "2.5e1"
})";

class CJsonFuncTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test runs on a null
    // root.
    void SetUp() override {
        m_root = cJSON_Parse(kDoc);
        ASSERT_NE(m_root, nullptr);
    }
    // Runs after a failed SetUp too; cJSON_Delete accepts null.
    void TearDown() override { cJSON_Delete(m_root); }
    cJSON* m_root = nullptr;
    qtest::LogCapture m_log;
};

// Expected outcome of one lookup: ret 0 with the value, or -1 with the destination kept
// and the named line.
template <class T>
struct Case {
    const char* key;
    int ret;
    T value;
    // A null line means that no message is looked for.
    const char* line;  // for ret -1
};

// Differs from every value the INT32 table expects on success, so an untouched destination can be
// told from a converted one.
constexpr int32_t kKeep32 = 77;

// Numbers lose their fraction toward zero (-3.9 gives -3) and strings give their leading integer
// ("12x" gives 12, "" gives 0). The type numbers in the messages are cJSON's type bits: 2 is true,
// 4 is null and 32 is an array.
TEST_F(CJsonFuncTest, GetINT32ConvertsNumbersAndStrings) {
    const Case<int32_t> cases[] = {
        {"s12x", 0, 12, nullptr},
        {"empty", 0, 0, nullptr},
        {"pos", 0, 3, nullptr},
        {"neg", 0, -3, nullptr},
        {"sneg", 0, -5, nullptr},
        {"result", 0, 7, nullptr},       // the key is spelled "Result"
        {"big", 0, INT32_MAX, nullptr},  // out of range: clamped
        {"negbig", 0, INT32_MIN, nullptr},
        {"sbig", 0, INT32_MAX, nullptr},
        {"t", -1, kKeep32, "(ns_Zantor::CJsonFunc::GetINT32) Get INT32. Unknown json type 2"},
        {"nul", -1, kKeep32, "Get INT32. Unknown json type 4"},
        {"arr", -1, kKeep32, "Get INT32. Unknown json type 32"},
        {"missing", -1, kKeep32, "(ns_Zantor::CJsonFunc::GetINT32) Get INT32. Get item fail, pszItemName : missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        m_log.mark();
        int32_t v = kKeep32;
        EXPECT_EQ(CJsonFunc::GetINT32(m_root, c.key, v), c.ret);
        EXPECT_EQ(v, c.value);
        if (c.line) {
            // A failure is logged exactly once, and a successful lookup, clamped values included,
            // logs nothing.
            EXPECT_EQ(m_log.count(c.line), 1u);
        } else {
            EXPECT_TRUE(m_log.lines().empty());
        }
    }
}

// The two sources have different ranges. The number 5000000000 comes through whole, while the
// string "99999999999" would fit in 64 bits but stops at INT32_MAX. The number 1e300 is beyond
// even 64 bits and is clamped to INT64_MAX.
TEST_F(CJsonFuncTest, GetINT64KeepsWideNumbersButReadsStringsAs32Bits) {
    const Case<int64_t> cases[] = {
        {"big", 0, 5000000000LL, nullptr},
        {"negbig", 0, -5000000000LL, nullptr},
        {"neg", 0, -3, nullptr},
        {"sneg", 0, -5, nullptr},
        {"sbig", 0, INT32_MAX, nullptr},
        {"huge", 0, INT64_MAX, nullptr},
        {"f", -1, 77, "(ns_Zantor::CJsonFunc::GetINT64) Get INT64. Unknown json type 1"},
        {"missing", -1, 77, "Get INT64. Get item fail, pszItemName : missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        m_log.mark();
        int64_t v = 77;
        EXPECT_EQ(CJsonFunc::GetINT64(m_root, c.key, v), c.ret);
        EXPECT_EQ(v, c.value);
        if (c.line) {
            EXPECT_EQ(m_log.count(c.line), 1u);
        }
    }
}

// GetDouble reads the exponent form in strings ("2.5e1" gives 25) and drops trailing text ("12x"
// gives 12). GetStdString does not convert: a number item, cJSON type 8, is refused.
TEST_F(CJsonFuncTest, GetDoubleAndGetStdString) {
    const Case<double> doubles[] = {
        {"pos", 0, 3.9, nullptr},
        {"d", 0, 25.0, nullptr},
        {"s12x", 0, 12.0, nullptr},
        {"t", -1, 0.5, "(ns_Zantor::CJsonFunc::GetDouble) Get Double. unknown json type 2"},
        {"missing", -1, 0.5, "Get Double. Get item fail, pszItemName : missing"},
    };
    for (const auto& c : doubles) {
        SCOPED_TRACE(c.key);
        double v = 0.5;
        EXPECT_EQ(CJsonFunc::GetDouble(m_root, c.key, v), c.ret);
        EXPECT_DOUBLE_EQ(v, c.value);
        if (c.line) {
            EXPECT_TRUE(m_log.contains(c.line));
        }
    }

    std::string s = "keep";
    // The document spells this key "s", so the lookup ignores case for strings as well.
    EXPECT_EQ(CJsonFunc::GetStdString(m_root, "S", s), 0);
    EXPECT_EQ(s, "abcdef");
    s = "keep";
    EXPECT_EQ(CJsonFunc::GetStdString(m_root, "one", s), -1);
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CJsonFunc::GetStdString) Get Std String. Unknown json type : 8"));
    EXPECT_EQ(CJsonFunc::GetStdString(m_root, "missing", s), -1);
    EXPECT_TRUE(m_log.contains("Get Std String. Get item fail, pszItemName : missing"));
}

// Builds a string item whose text pointer is null, which parsing does not produce, to show that
// all four getters check the pointer before they read it.
TEST_F(CJsonFuncTest, StringItemWithoutTextIsRejected) {
    cJSON* item = cJSON_CreateString("x");
    // cJSON_free matches the allocator cJSON used for the text. The pointer must be nulled
    // afterwards, or cJSON_Delete would free it a second time.
    cJSON_free(item->valuestring);
    item->valuestring = nullptr;
    // The tree now owns the item, and TearDown releases it with the root.
    cJSON_AddItemToObject(m_root, "bare", item);

    std::string s = "keep";
    int32_t i = kKeep32;
    int64_t ll = 77;
    double d = 0.5;
    EXPECT_EQ(CJsonFunc::GetStdString(m_root, "bare", s), -1);
    EXPECT_EQ(CJsonFunc::GetINT32(m_root, "bare", i), -1);
    EXPECT_EQ(CJsonFunc::GetINT64(m_root, "bare", ll), -1);
    EXPECT_EQ(CJsonFunc::GetDouble(m_root, "bare", d), -1);
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(i, kKeep32);
    EXPECT_EQ(ll, 77);
    for (const char* line : {"Get Std String. Item->valuestring is NULL", "Get INT32. Item->valuestring is NULL",
                             "Get INT64. Item->valuestring is NULL", "Get Double. Item->valuestring is NULL"}) {
        EXPECT_TRUE(m_log.contains(line)) << line;
    }
}

// The size counts the terminator: with 4, "abcdef" becomes three characters and a NUL.
TEST_F(CJsonFuncTest, GetStringCutsToTheBuffer) {
    char buf[8];
    std::memset(buf, 'z', sizeof(buf));
    EXPECT_EQ(CJsonFunc::GetString(m_root, "s", 4, buf), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'z');  // nothing written past the size

    EXPECT_EQ(CJsonFunc::GetString(m_root, "s", sizeof(buf), buf), 0);
    EXPECT_STREQ(buf, "abcdef");

    std::strcpy(buf, "keep");
    EXPECT_EQ(CJsonFunc::GetString(m_root, "one", sizeof(buf), buf), -1);
    EXPECT_STREQ(buf, "keep");
    // A size of 0 leaves no room even for a terminator, so the call fails and the buffer keeps its
    // text.
    EXPECT_EQ(CJsonFunc::GetString(m_root, "s", 0, buf), -1);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(CJsonFunc::GetString(m_root, "s", 4, nullptr), -1);
}

// The item is judged by its printed form. true prints as a word and "1" prints with its quotes, so
// neither starts with a digit and both give 0 with return code 0. The result is not reduced to 0
// or 1: 3.9 gives 3. Negative numbers become 0, and only a missing item returns -1.
TEST_F(CJsonFuncTest, GetBoolReadsThePrintedNumberOnly) {
    const Case<uint32_t> cases[] = {
        {"one", 0, 1, nullptr},
        {"zero", 0, 0, nullptr},
        {"t", 0, 0, nullptr},
        {"sone", 0, 0, nullptr},
        {"pos", 0, 3, nullptr},
        {"neg", 0, 0, nullptr},
        {"big", 0, UINT32_MAX, nullptr},  // clamped
        {"missing", -1, 9, "(ns_Zantor::CJsonFunc::GetBool) Get BOOL. Get item fail, pszItemName : missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        uint32_t v = 9;
        EXPECT_EQ(CJsonFunc::GetBool(m_root, c.key, v), c.ret);
        EXPECT_EQ(v, c.value);
        if (c.line) {
            EXPECT_TRUE(m_log.contains(c.line));
        }
    }
    EXPECT_EQ(CJsonFunc::GetUIntFromJson(nullptr), 0u);
}

TEST_F(CJsonFuncTest, PrintedTextIsReleasedThroughTheTrackedFree) {
    // A second capture at debug level, where the release of the printed text is logged with its
    // file and function. A count of 1 shows that one call makes one such release.
    qtest::LogCapture debug(LOG_LEVEL_DBG);
    EXPECT_EQ(CJsonFunc::GetUIntFromJson(cJSON_GetObjectItem(m_root, "one")), 1u);
    EXPECT_EQ(debug.count("File:common_func,"), 1u);
    EXPECT_TRUE(debug.contains("Fun:GetUIntFromJson"));
}

// A null object and a null key take the same path as an absent key: -1, destination kept, and the
// key logged as "(null)".
TEST_F(CJsonFuncTest, NullObjectOrKeyIsAMissingItem) {
    int32_t i = kKeep32;
    std::string s = "keep";
    uint32_t b = 9;
    EXPECT_EQ(CJsonFunc::GetINT32(nullptr, "one", i), -1);
    EXPECT_EQ(CJsonFunc::GetINT32(m_root, nullptr, i), -1);
    EXPECT_EQ(CJsonFunc::GetStdString(nullptr, "s", s), -1);
    EXPECT_EQ(CJsonFunc::GetBool(m_root, nullptr, b), -1);
    EXPECT_EQ(i, kKeep32);
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(b, 9u);
    EXPECT_TRUE(m_log.contains("Get INT32. Get item fail, pszItemName : (null)"));
}

// The comparison ends with the shorter text, so "t" equals "true" in either order. Empty text is
// the exception and equals only empty text; null equals only null.
TEST(CompareNoCaseTest, PrefixesAreEqualAndEmptyDiffers) {
    struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"TRUE", "true", true},   {"t", "true", true},      {"true", "T", true},      {"", "", true},
        {"", "true", false},      {"true", "", false},      {"false", "true", false}, {nullptr, nullptr, true},
        {nullptr, "true", false}, {"true", nullptr, false},
    };
    for (const auto& c : cases) {
        // Building a std::string from a null pointer is undefined, so null inputs are replaced for
        // the trace.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(CompareNoCase(c.a, c.b) == 0, c.equal);
    }
    // The result is the difference of the first characters that differ, here 102 - 116 = -14.
    EXPECT_EQ(CompareNoCase("false", "true"), 'f' - 't');
    EXPECT_EQ(CompareNoCase(nullptr, "x"), 1);
}

// Null gives -1, while text without leading digits gives 0. Leading blanks and a sign are
// accepted, and "0x10" stops at the x and gives 0.
TEST(StrToIntTest, DecimalPrefixClampedTo32Bits) {
    struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {nullptr, -1},
        {"42", 42},
        {"  -7x", -7},
        {"+8", 8},
        {"abc", 0},
        {"", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"0x10", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(StrToInt(c.text), c.value);
        // StrToLong has the same 32-bit limits, even where long is 64 bits wide.
        EXPECT_EQ(StrToLong(c.text), c.value);
    }
}

// MD5 adds one marker byte and an 8-byte length, then fills up to 64-byte blocks. 55 bytes give 55
// + 9 = 64, exactly one block; 56 give 65 and need a second. 120 bytes give 129 and need a third.
TEST(Md5HexTest, Rfc1321SuiteAndBlockBoundaries) {
    struct {
        std::string text;
        const char* digest;
    } cases[] = {
        // RFC 1321, appendix A.5
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // padding edges: the length field fits / does not fit in the last block
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        char out[40];
        // The digest takes 32 characters and a NUL. With the buffer filled beforehand, the string
        // comparison passes only if the terminator was written.
        std::memset(out, 'z', sizeof(out));
        Md5Hex(c.text.data(), c.text.size(), out);
        EXPECT_STREQ(out, c.digest);
        EXPECT_EQ(Md5Hex(c.text), c.digest);
    }
    Md5Hex(nullptr, 0, nullptr);  // nothing to write to: no crash
}

// Size 0 writes nothing at all, and size 1 writes just the terminator.
TEST(CopyTextTest, CutsAndAlwaysTerminates) {
    char buf[6];
    std::memset(buf, 'z', sizeof(buf));
    CopyText(buf, 0, "abc");
    EXPECT_EQ(buf[0], 'z');
    CopyText(buf, 1, "abc");
    EXPECT_STREQ(buf, "");
    CopyText(buf, 4, "abcdef");
    EXPECT_STREQ(buf, "abc");
    // Without a size argument the array's own 6 bytes are the limit, so five characters remain.
    CopyText(buf, "abcdefgh");
    EXPECT_STREQ(buf, "abcde");
    CopyText(buf, std::string("xy"));
    EXPECT_STREQ(buf, "xy");
    // The cast selects the const char* overload; a null source empties the buffer.
    CopyText(buf, static_cast<const char*>(nullptr));
    EXPECT_STREQ(buf, "");
    CopyText(nullptr, 4, "abc");
}

// A scheme (RFC 3986) is a letter, then letters, digits, "+", "-" or ".", then "://", at the
// very start; a "://" anywhere else names none.
TEST(UrlSchemeTest, OnlyAnRfc3986SchemeAtTheStartCounts) {
    const struct {
        const char* addr;
        const char* scheme;
    } cases[] = {
        {"https://h", "https"},
        {"HTTPS://h", "https"},
        {"hTtP://h:1/x", "http"},
        {"a+b.c://h", "a+b.c"},
        {"z9-://", "z9-"},
        {"h:1/://", ""},
        {"h:1?next=https://cloud.example", ""},
        {"h:1#://", ""},
        {"1a://h", ""},
        {"+a://h", ""},
        {"://h", ""},
        {"ht tp://h", ""},
        {"http:/h", ""},
        {"http:", ""},
        {"http", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlScheme(c.addr), c.scheme) << c.addr;
}

}  // namespace
