/*
 * Wraps cJSON so that request texts are parsed strictly, members are read leniently and replies
 * are built with clear ownership. ParseJson scans the raw text with StringsClean, parses it, then
 * refuses trailing data, so a tree is handed out only for one whole value. The typed readers go
 * through Member, which turns a null or non-object parent into the caller's default. The Set
 * functions go through SetItem, which takes over the item it is given.
 */
#include "Json.h"

#include <cmath>
#include <cstdlib>

namespace cloudsim {

namespace {

// JSON allows no raw control character but white space, none inside a string, and the parser's texts end at a NUL,
// so "\u0000" would cut a text short without a word: both are refused with their place.
bool StringsClean(const std::string& text, std::string& why) {
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!inString) {
            // The parser would skip any control character as white space.
            if (c < 0x20 && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                why = "control character in JSON at byte " + std::to_string(i);
                return false;
            }
            inString = c == '"';
            continue;
        }
        if (c < 0x20) {
            why = "raw control character inside a JSON string at byte " + std::to_string(i);
            return false;
        }
        if (c == '"') inString = false;
        if (c != '\\' || i + 1 >= text.size()) continue;
        if (text.compare(i + 1, 5, "u0000") == 0) {
            why = "NUL character inside a JSON string at byte " + std::to_string(i);
            return false;
        }
        ++i;
    }
    return true;
}

}  // namespace

JsonPtr ParseJson(const std::string& text, std::string& why) {
    if (!StringsClean(text, why)) return nullptr;
    const char* end = nullptr;
    // The last argument 0 lets cJSON stop after the first value without wanting a NUL there. The
    // loop below judges what follows: {} {} parses here and is refused at byte 3.
    JsonPtr root(cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, 0));
    if (!root) {
        const size_t at = end != nullptr ? static_cast<size_t>(end - text.data()) : 0;
        why = "malformed JSON near byte " + std::to_string(at);
        return nullptr;
    }
    // Anything but white space after the value is refused too.
    for (const char* p = end; p != nullptr && p < text.data() + text.size(); ++p) {
        if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') {
            why = "trailing data after the JSON value at byte " + std::to_string(p - text.data());
            return nullptr;
        }
    }
    return root;
}

std::string PrintJson(const cJSON* item) {
    char* printed = cJSON_PrintUnformatted(item);
    if (printed == nullptr) return "null";
    std::string text(printed);
    cJSON_free(printed);
    return text;
}

JsonPtr CloneJson(const cJSON* item) { return JsonPtr(cJSON_Duplicate(item, 1)); }

namespace {

const cJSON* Member(const cJSON* obj, const char* key) {
    return cJSON_IsObject(obj) ? cJSON_GetObjectItemCaseSensitive(obj, key) : nullptr;
}

std::string NumberText(double d) {
    // Whole numbers under 9e15 lie below 2^53, so the double holds them exactly and the cast
    // cannot overflow. Anything else, such as 2.5, takes the %.17g form.
    if (std::floor(d) == d && std::fabs(d) < 9.0e15) return std::to_string(static_cast<long long>(d));
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.17g", d);
    return buf;
}

}  // namespace

std::string Text(const cJSON* obj, const char* key, const std::string& def) {
    const cJSON* m = Member(obj, key);
    if (cJSON_IsString(m) && m->valuestring != nullptr) return m->valuestring;
    if (cJSON_IsNumber(m)) return NumberText(m->valuedouble);
    return def;
}

long long Int(const cJSON* obj, const char* key, long long def) {
    const cJSON* m = Member(obj, key);
    if (cJSON_IsNumber(m)) return static_cast<long long>(m->valuedouble);
    if (cJSON_IsString(m) && m->valuestring != nullptr && *m->valuestring != '\0') {
        char* end = nullptr;
        const long long v = std::strtoll(m->valuestring, &end, 10);
        // Leading digits are enough: "12abc" gives 12, while "abc" leaves end at the start and
        // falls through to the default.
        if (end != m->valuestring) return v;
    }
    return def;
}

double Real(const cJSON* obj, const char* key, double def) {
    const cJSON* m = Member(obj, key);
    if (cJSON_IsNumber(m)) return m->valuedouble;
    if (cJSON_IsString(m) && m->valuestring != nullptr) return std::strtod(m->valuestring, nullptr);
    return def;
}

bool Flag(const cJSON* obj, const char* key, bool def) {
    const cJSON* m = Member(obj, key);
    if (cJSON_IsBool(m)) return cJSON_IsTrue(m);
    if (cJSON_IsNumber(m)) return m->valuedouble != 0;
    // Any text but exactly "true" reads as false, not as the default: "1" and "TRUE" are false.
    if (cJSON_IsString(m) && m->valuestring != nullptr) return std::string(m->valuestring) == "true";
    return def;
}

bool Has(const cJSON* obj, const char* key) { return Member(obj, key) != nullptr; }

void SetItem(cJSON* obj, const char* key, cJSON* item) {
    // The item is owned here from the call on, so without an object to hold it, it is deleted. A
    // null item leaves an existing member as it was.
    if (obj == nullptr || item == nullptr) {
        cJSON_Delete(item);
        return;
    }
    // Adding does not look for an existing key and would leave two members of one name, so a
    // present key is replaced in its place.
    if (cJSON_GetObjectItemCaseSensitive(obj, key) != nullptr) {
        cJSON_ReplaceItemInObjectCaseSensitive(obj, key, item);
    } else {
        cJSON_AddItemToObject(obj, key, item);
    }
}

void SetText(cJSON* obj, const char* key, const std::string& value) {
    SetItem(obj, key, cJSON_CreateString(value.c_str()));
}

void SetInt(cJSON* obj, const char* key, long long value) {
    SetItem(obj, key, cJSON_CreateNumber(static_cast<double>(value)));
}

void SetFlag(cJSON* obj, const char* key, bool value) { SetItem(obj, key, cJSON_CreateBool(value)); }

cJSON* ArrayOf(cJSON* obj, const char* key) {
    cJSON* m = cJSON_GetObjectItemCaseSensitive(obj, key);
    if (cJSON_IsArray(m)) return m;
    cJSON* array = cJSON_CreateArray();
    SetItem(obj, key, array);
    return array;
}

Obj& Obj::str(const char* key, const std::string& v) {
    cJSON_AddItemToObject(m_p.get(), key, cJSON_CreateString(v.c_str()));
    return *this;
}

Obj& Obj::num(const char* key, double v) {
    cJSON_AddItemToObject(m_p.get(), key, cJSON_CreateNumber(v));
    return *this;
}

Obj& Obj::boolean(const char* key, bool v) {
    cJSON_AddItemToObject(m_p.get(), key, cJSON_CreateBool(v));
    return *this;
}

Obj& Obj::item(const char* key, cJSON* v) {
    if (v != nullptr) cJSON_AddItemToObject(m_p.get(), key, v);
    return *this;
}

std::string Envelope(int result, cJSON* data, cJSON* extra) {
    JsonPtr root(cJSON_CreateObject());
    cJSON_AddNumberToObject(root.get(), "result", result);
    if (data != nullptr) cJSON_AddItemToObject(root.get(), "data", data);
    if (extra != nullptr) {
        // Detaching the first member makes the next one the child, so the order is kept and the
        // loop ends on an empty object: an extra of {"error":"x"} gives {"result":N,"error":"x"}.
        while (extra->child != nullptr) {
            cJSON* member = cJSON_DetachItemViaPointer(extra, extra->child);
            cJSON_AddItemToObject(root.get(), member->string, member);
        }
        cJSON_Delete(extra);
    }
    return PrintJson(root.get());
}

}  // namespace cloudsim
