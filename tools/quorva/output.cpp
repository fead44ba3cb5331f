// Tables for a person, one JSON document for a script, both from the same records.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "cli.h"
#include "system.h"

namespace quorva {

// Turns records into either aligned text for a person or one JSON document per command, chosen by
// m_json. Commands chain the Record builders, each of which appends one Field and returns the
// record, and hand the result to Output. The text path drops the fields marked jsonOnly, renders
// the rest through Cell and measures them with Columns. The JSON path keeps every field and goes
// through ToJson and PrintDocument. Both paths rest on DecodeUtf8: Printable escapes what a
// terminal would act on, and ValidUtf8 replaces malformed bytes. Field order matters, since
// jsonOnly marks the field added last and tables match columns by position.
Record& Record::text(const std::string& key, const std::string& value) {
    Field f;
    f.key = key;
    f.text = value;
    m_fields.push_back(f);
    return *this;
}

Record& Record::number(const std::string& key, long long value) {
    Field f;
    f.key = key;
    f.kind = Field::Number;
    f.number = value;
    m_fields.push_back(f);
    return *this;
}

Record& Record::flag(const std::string& key, bool value) {
    Field f;
    f.key = key;
    f.kind = Field::Flag;
    f.number = value ? 1 : 0;
    m_fields.push_back(f);
    return *this;
}

Record& Record::real(const std::string& key, double value) {
    Field f;
    f.key = key;
    f.kind = Field::Real;
    f.real = value;
    m_fields.push_back(f);
    return *this;
}

// The items sit behind a shared pointer, so copying a Field, as visible() does, shares the nested
// records instead of duplicating them.
Record& Record::list(const std::string& key, std::vector<Record> items) {
    Field f;
    f.key = key;
    f.kind = Field::List;
    f.items = std::make_shared<std::vector<Record>>(std::move(items));
    m_fields.push_back(f);
    return *this;
}

// Adds two fields: a readable "<key>_utc" text and the raw seconds under the key itself. jsonOnly
// must follow number directly, because it marks the last field; tables then show just the readable
// one and JSON carries both.
Record& Record::time(const std::string& key, long long seconds) {
    text(key + "_utc", IsoTime(static_cast<double>(seconds)));
    return number(key, seconds).jsonOnly();
}

Record& Record::jsonOnly() {
    if (!m_fields.empty()) m_fields.back().jsonOnly = true;
    return *this;
}

// Filters this record's own fields only. Records nested in a List field keep their jsonOnly fields
// here and are filtered when PrintTable prints them.
Record Record::visible() const {
    Record r;
    for (const Field& f : m_fields) {
        if (!f.jsonOnly) r.m_fields.push_back(f);
    }
    return r;
}

namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Gives one field as table text. Empty text and empty lists become "-", so a cell is not left
// blank. Text passes through Printable here, which means widths must be measured on the result of
// Cell and not on the raw value.
std::string Cell(const Field& f) {
    switch (f.kind) {
        case Field::List: {
            // "a b; c d": each entry's texts, entries apart by "; ".
            std::string out;
            for (const Record& r : *f.items) {
                if (!out.empty()) out += "; ";
                std::string entry;
                for (const Field& sub : r.fields()) {
                    // Only Text fields of a nested record are joined; its numbers and flags are
                    // left out. Two users "alice" and "bob" give "alice; bob".
                    if (sub.kind == Field::Text) entry += (entry.empty() ? "" : " ") + Cell(sub);
                }
                out += entry;
            }
            return out.empty() ? "-" : out;
        }
        case Field::Number:
            return std::to_string(f.number);
        case Field::Flag:
            return f.number ? "yes" : "no";
        case Field::Real: {
            char buf[64];
            // Whole values print without decimals and others with three: 90.0 gives "90", 90.5
            // gives "90.500".
            std::snprintf(buf, sizeof(buf),
                          f.real == static_cast<double>(static_cast<long long>(f.real)) ? "%.0f" : "%.3f", f.real);
            return buf;
        }
        case Field::Text:
            break;
    }
    return f.text.empty() ? "-" : Printable(f.text);
}

// JSON carries UTF-8 only: a byte that starts no valid sequence becomes U+FFFD.
std::string ValidUtf8(const std::string& text);

// Builds a cJSON object that the caller owns and must delete or attach to a parent. Nested lists
// recurse, and each child passes to its array. jsonOnly is not consulted, so the hidden fields
// appear here.
cJSON* ToJson(const Record& rec) {
    cJSON* obj = cJSON_CreateObject();
    for (const Field& f : rec.fields()) {
        switch (f.kind) {
            case Field::List: {
                cJSON* arr = cJSON_AddArrayToObject(obj, f.key.c_str());
                for (const Record& r : *f.items) cJSON_AddItemToArray(arr, ToJson(r));
                break;
            }
            case Field::Number:
                cJSON_AddNumberToObject(obj, f.key.c_str(), static_cast<double>(f.number));
                break;
            case Field::Flag:
                cJSON_AddBoolToObject(obj, f.key.c_str(), f.number != 0);
                break;
            case Field::Real:
                cJSON_AddNumberToObject(obj, f.key.c_str(), f.real);
                break;
            case Field::Text:
                cJSON_AddStringToObject(obj, f.key.c_str(), ValidUtf8(f.text).c_str());
                break;
        }
    }
    return obj;
}

// {"command": ..., "ok": ..., <member>: item}; takes ownership of item.
void PrintDocument(const std::string& command, bool ok, const char* member, cJSON* item) {
    // Once item is attached to doc, deleting doc frees it too, so callers must not touch it
    // afterwards. The printed text is a separate allocation, released with cJSON_free.
    JsonPtr doc(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(doc.get(), "command", command.c_str());
    cJSON_AddBoolToObject(doc.get(), "ok", ok);
    cJSON_AddItemToObject(doc.get(), member, item);
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(doc.get()), cJSON_free);
    // The unformatted form has no line breaks, so each document takes exactly one output line.
    if (text) std::printf("%s\n", text.get());
}

std::string Heading(const std::string& key) {
    std::string h = key;
    // Underscores become spaces and letters go to upper case: "user_name" gives "USER NAME". The
    // unsigned char parameter matters because toupper is undefined for negative values other than
    // EOF.
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return c == '_' ? ' ' : std::toupper(c); });
    return h;
}

// An aligned table: headings from the first row's keys, numbers to the right.
void PrintTable(const std::vector<Record>& all, const char* indent) {
    std::vector<Record> rows;
    // Hidden fields go before anything is measured, so that column numbers refer to the shown
    // fields in the header and the rows alike.
    for (const Record& r : all) rows.push_back(r.visible());
    if (rows.empty()) {
        std::printf("%s(no entries)\n", indent);
        return;
    }
    // The first row fixes the number of columns and their headings. Later rows are matched by
    // position, not by key, so all rows of a table should be built with the same fields in the
    // same order.
    const std::vector<Field>& first = rows.front().fields();
    std::vector<size_t> width(first.size());
    std::vector<bool> numeric(first.size(), true);
    for (size_t c = 0; c < first.size(); ++c) width[c] = Heading(first[c].key).size();
    for (const Record& r : rows) {
        for (size_t c = 0; c < first.size() && c < r.fields().size(); ++c) {
            width[c] = std::max(width[c], Columns(Cell(r.fields()[c])));
            // A single cell of another kind turns the whole column to left alignment, so heading
            // and cells stay on the same side.
            if (r.fields()[c].kind != Field::Number && r.fields()[c].kind != Field::Real) numeric[c] = false;
        }
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (size_t c = 0; c < cells.size(); ++c) {
            // The width is at least that of the widest cell. The min keeps the unsigned
            // subtraction from wrapping should a cell ever be wider. Under "RESULT", six columns,
            // the number 0 gets five spaces before it.
            std::string pad(width[c] - std::min(width[c], Columns(cells[c])), ' ');
            bool last = c + 1 == cells.size();
            // A left-aligned last column gets no padding, which avoids trailing spaces.
            out += numeric[c] ? pad + cells[c] : cells[c] + (last ? "" : pad);
            if (!last) out += "  ";
        }
        std::printf("%s%s\n", indent, out.c_str());
    };
    std::vector<std::string> head;
    for (const Field& f : first) head.push_back(Heading(f.key));
    line(head);
    for (const Record& r : rows) {
        std::vector<std::string> cells;
        // A row shorter than the first gets empty cells, and extra fields beyond the first row's
        // count are not printed.
        for (size_t c = 0; c < first.size(); ++c) cells.push_back(c < r.fields().size() ? Cell(r.fields()[c]) : "");
        line(cells);
    }
}

}  // namespace

// The ok argument goes into the JSON document only. A command can thus print its rows and still
// report ok as false, as the share commands do when some targets are refused.
void Output::list(const std::string& command, const std::vector<Record>& rows, bool ok) {
    if (m_json) {
        cJSON* arr = cJSON_CreateArray();
        for (const Record& r : rows) cJSON_AddItemToArray(arr, ToJson(r));
        PrintDocument(command, ok, "data", arr);
        return;
    }
    PrintTable(rows, "");
}

void Output::record(const std::string& command, const Record& rec) {
    if (m_json) {
        PrintDocument(command, true, "data", ToJson(rec));
        return;
    }
    size_t width = 0;
    Record shown = rec.visible();
    for (const Field& f : shown.fields()) width = std::max(width, f.key.size());
    for (const Field& f : shown.fields()) {
        // A list with entries gets its own indented table below its key. An empty list falls
        // through to the ordinary line, where Cell shows it as "-".
        if (f.kind == Field::List && !f.items->empty()) {
            std::printf("%s:\n", f.key.c_str());
            PrintTable(*f.items, "  ");
            continue;
        }
        // The width has one added for the colon, which is padded together with the key so that the
        // values line up.
        std::printf("%-*s  %s\n", static_cast<int>(width + 1), (f.key + ":").c_str(), Cell(f).c_str());
    }
}

// JSON output carries the record and text output the sentence, so a caller has to put the same
// facts into both.
void Output::done(const std::string& command, const std::string& sentence, const Record& rec) {
    if (m_json) {
        PrintDocument(command, true, "data", ToJson(rec));
        return;
    }
    std::printf("%s\n", sentence.c_str());
}

void Output::failure(const std::string& command, unsigned code, const std::string& name, const std::string& text) {
    // Text mode prints nothing here; Session keeps the message for that case in lastError.
    if (!m_json) return;
    cJSON* err = cJSON_CreateObject();
    cJSON_AddNumberToObject(err, "code", code);
    cJSON_AddStringToObject(err, "name", name.c_str());
    cJSON_AddStringToObject(err, "text", text.c_str());
    PrintDocument(command, false, "error", err);
}

namespace {

// One UTF-8 sequence at text[i]: its code point and length, or length 0 when malformed.
size_t DecodeUtf8(const std::string& text, size_t i, char32_t& cp) {
    // i must be below text.size(). On a return of 0, cp may already hold a partial value, so
    // callers test the length first.
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length. A continuation byte on its own, or a lead of 0xF8
    // and above, gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc >> 6) != 0x2) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by length, these are the smallest code points that need that many bytes. Longer
    // spellings are rejected: C0 AF decodes to 0x2F, below 0x80, and gives 0. Surrogates and
    // values above 0x10FFFF are refused as well.
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Characters a terminal acts on rather than shows: C0 and C1 controls, DEL, and the
// direction overrides and isolates that reorder what follows them.
bool Unprintable(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Estimates the terminal cells a character takes: none for combining marks, zero-width characters
// and variation selectors, two for the wide ranges, otherwise one. U+4E2D U+6587 is six bytes of
// UTF-8 but four columns.
int CharColumns(char32_t cp) {
    if ((cp >= 0x300 && cp <= 0x36F) || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0xFE00 && cp <= 0xFE0F)) return 0;
    struct Range {
        char32_t from, to;
    };
    static const Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},  {0x3400, 0x4DBF},
                                  {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},
                                  {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                                  {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
    for (const Range& r : kWide) {
        if (cp >= r.from && cp <= r.to) return 2;
    }
    return 1;
}

std::string ValidUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t n = DecodeUtf8(text, i, cp);
        out += n ? text.substr(i, n) : "\xEF\xBF\xBD";
        // A malformed sequence advances by one byte, so decoding resumes at the next possible
        // start. A lone E2 82 at the end therefore yields two replacement characters.
        i += n ? n : 1;
    }
    return out;
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string out;
    char buf[16];
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t n = DecodeUtf8(text, i, cp);
        if (n == 0) {
            std::snprintf(buf, sizeof(buf), "\\x%02x", static_cast<unsigned char>(text[i]));
            out += buf;
            ++i;
            continue;
        }
        // Doubling the backslash keeps a literal "\n" typed in a name distinct from an escaped
        // line break.
        if (cp == '\\') {
            out += "\\\\";
        } else if (cp == '\n' || cp == '\r' || cp == '\t') {
            out += cp == '\n' ? "\\n" : cp == '\r' ? "\\r" : "\\t";
        } else if (Unprintable(cp)) {
            std::snprintf(buf, sizeof(buf), cp < 0x100 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

// Counts terminal columns, not bytes, for aligning tables. A malformed byte counts as one.
size_t Columns(const std::string& text) {
    size_t cols = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t n = DecodeUtf8(text, i, cp);
        cols += n ? static_cast<size_t>(CharColumns(cp)) : 1;
        i += n ? n : 1;
    }
    return cols;
}

std::string IsoTime(double seconds) {
    // NaN, infinities, negative values and those past the upper bound are returned as plain
    // numbers, so -1 gives "-1.000". What passes is not negative, so the cast to time_t below
    // rounds down.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 253402300799.0) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%.3f", seconds);
        return buf;
    }
    time_t whole = static_cast<time_t>(seconds);
    struct tm tm {};
    sys::UtcFields(whole, &tm);
    char buf[64];
    std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = buf;
    double frac = seconds - static_cast<double>(whole);
    // Below half a millisecond the fraction would print as ".000", so it is left off. For 1.25 the
    // buffer holds "0.250", and skipping its first character gives "1970-01-01T00:00:01.250Z".
    if (frac >= 0.0005) {
        std::snprintf(buf, sizeof(buf), "%.3f", frac);
        out += buf + 1;  // ".250"
    }
    return out + "Z";
}

}  // namespace quorva
