// cJSON helpers: owned trees, typed member access with defaults, and a builder for replies.
#ifndef QUORVA_CLOUDSIM_JSON_H
#define QUORVA_CLOUDSIM_JSON_H

#include <memory>
#include <string>

#include <cjson/cJSON.h>

namespace cloudsim {

struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Parses a whole text; null with a reason when it is not one JSON value.
JsonPtr ParseJson(const std::string& text, std::string& why);
std::string PrintJson(const cJSON* item);
JsonPtr CloneJson(const cJSON* item);

// Member readers: the default when the member is missing or of another type. Text also reads
// a number as its decimal digits; Int also reads a decimal text.
std::string Text(const cJSON* obj, const char* key, const std::string& def = "");
long long Int(const cJSON* obj, const char* key, long long def = 0);
double Real(const cJSON* obj, const char* key, double def = 0);
bool Flag(const cJSON* obj, const char* key, bool def = false);
bool Has(const cJSON* obj, const char* key);

// Member writers: replace the member (or add it).
void SetText(cJSON* obj, const char* key, const std::string& value);
void SetInt(cJSON* obj, const char* key, long long value);
void SetFlag(cJSON* obj, const char* key, bool value);
void SetItem(cJSON* obj, const char* key, cJSON* item);  // takes ownership
// The member array, created when missing (or replacing a member of another type).
cJSON* ArrayOf(cJSON* obj, const char* key);

// Builds an object member by member, in order.
class Obj {
public:
    Obj() : m_p(cJSON_CreateObject()) {}
    Obj& str(const char* key, const std::string& v);
    Obj& num(const char* key, double v);
    Obj& boolean(const char* key, bool v);
    Obj& item(const char* key, cJSON* v);  // takes ownership
    cJSON* release() { return m_p.release(); }
    const cJSON* get() const { return m_p.get(); }

private:
    JsonPtr m_p;
};

// The cloud's envelope: {"result":N} with "data" (owned, may be null) and any extra members
// of `extra` (an object, owned, may be null) after it.
std::string Envelope(int result, cJSON* data = nullptr, cJSON* extra = nullptr);

}  // namespace cloudsim

#endif
