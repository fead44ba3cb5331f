// The quorva command line: what every command file shares. A command states its options and
// runs against a Session (the parsed options, the login, the output); tables and JSON come
// from one Record model, failures from the thread's last error.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaSDK.h"

namespace quorva {

// A bad command line: the message and the command's usage go to stderr, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Record;

// One named value of an output record. Numbers and flags stay typed for JSON; a nested list
// (a channel's streams, a share's accounts) is an array in JSON and one cell in a table.
struct Field {
    enum Kind { Text, Number, Flag, Real, List };
    std::string key;
    Kind kind = Text;
    std::string text;
    long long number = 0;
    double real = 0;
    std::shared_ptr<std::vector<Record>> items;
    bool jsonOnly = false;  // machine form of a value the table already shows
};

class Record {
public:
    Record& text(const std::string& key, const std::string& value);
    Record& number(const std::string& key, long long value);
    Record& flag(const std::string& key, bool value);
    Record& real(const std::string& key, double value);
    Record& list(const std::string& key, std::vector<Record> items);
    // Marks the field added last as JSON-only.
    Record& jsonOnly();
    const std::vector<Field>& fields() const { return m_fields; }
    // The fields a table shows.
    Record visible() const;

private:
    std::vector<Field> m_fields;
};

// Everything a command prints: a table for a person, one JSON document with --json.
class Output {
public:
    explicit Output(bool json) : m_json(json) {}
    bool json() const { return m_json; }
    void list(const std::string& command, const std::vector<Record>& rows);
    void record(const std::string& command, const Record& rec);
    // A command that changes something and has nothing to show but a sentence.
    void done(const std::string& command, const std::string& sentence, const Record& rec = Record());
    void failure(const std::string& command, unsigned code, const std::string& name, const std::string& text);

private:
    bool m_json;
};

struct Options;
struct Session;

enum class Needs { Login, PresetLogin, Nothing };

struct OptionInfo {
    const char* name;   // "--serial"
    const char* value;  // metavariable, or nullptr for a flag
    const char* help;
};

struct Command {
    const char* name;  // "device show"
    const char* args;  // positional synopsis, "" if none
    const char* summary;
    std::vector<OptionInfo> options;
    const char* example;
    Needs needs;
    int (*run)(Session&);
};

// The global options, parsed once for the whole run.
struct Options {
    std::string cloud;
    std::string user;
    std::string passwordFile;
    std::string logDir;
    bool digest = false;
    bool preset = false;
    bool json = false;
    int verbose = 0;
};

struct Session {
    Options opts;
    Output out{false};
    const Command* cmd = nullptr;
    void* login = nullptr;
    bool loginPreset = false;  // the login is the preset no-account user's
    // Arguments of the current command.
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;

    // Command arguments; a missing or malformed one is a UsageError.
    const std::string& arg(size_t index, const char* what) const;
    unsigned long long argNumber(size_t index, const char* what, unsigned long long max = 0xFFFFFFFFu) const;
    std::string need(const char* option) const;
    std::optional<std::string> get(const char* option) const;
    std::string get(const char* option, const std::string& fallback) const;
    unsigned long long number(const char* option, unsigned long long fallback,
                              unsigned long long max = 0xFFFFFFFFu) const;
    unsigned long long needNumber(const char* option, unsigned long long max = 0xFFFFFFFFu) const;
    double time(const char* option) const;
    bool has(const char* flag) const;

    // Reports the calling thread's last error for the SDK call that failed; returns 1.
    int fail(const char* call);
    // A failure the tool itself detects (no SDK code); returns 1.
    int failText(const std::string& text);
    std::string lastError;  // the error line, printed after the library's log lines
    std::string logFile;    // the library's current log file, empty when logging is off

    // The password of the run, read once (see ReadPassword).
    const std::string& password();

private:
    std::optional<std::string> m_password;
};

// Opens the cloud login of the session unless it is open (the password is read here).
int Login(Session& s, bool preset);

// Lines of the library's log written from byte offset on; the file's size to *end.
std::vector<std::string> LogLinesSince(const std::string& file, long long offset, long long* end = nullptr);
long long FileSize(const std::string& file);

// Drains a find handle into rows and closes it. A Find that failed with QUORVA_ERR_NO_DATA
// is an empty list; any other failure is the error line. prepare readies each record.
template <typename Rec, typename Next, typename Close, typename Convert, typename Prepare>
int ListAll(Session& s, const char* find, void* handle, Next next, Close close, Convert convert, Prepare prepare) {
    if (!handle) {
        if (QUORVA_GetLastError() != QUORVA_ERR_NO_DATA) return s.fail(find);
        s.out.list(s.cmd->name, {});
        return 0;
    }
    std::vector<Record> rows;
    while (true) {
        Rec rec{};
        prepare(rec);
        if (!next(handle, &rec)) break;
        rows.push_back(convert(rec));
    }
    unsigned code = QUORVA_GetLastError();
    close(handle);
    if (code != QUORVA_ERR_NO_DATA) return s.fail("FindNext");
    s.out.list(s.cmd->name, rows);
    return 0;
}
template <typename Rec, typename Next, typename Close, typename Convert>
int ListAll(Session& s, const char* find, void* handle, Next next, Close close, Convert convert) {
    return ListAll<Rec>(s, find, handle, next, close, convert, [](Rec&) {});
}

// The families' command tables.
std::vector<Command> AccountCommands();
std::vector<Command> DeviceCommands();
std::vector<Command> OrgCommands();
std::vector<Command> ChannelCommands();
std::vector<Command> ShareCommands();
std::vector<Command> ChannelShareCommands();
std::vector<Command> LiveCommands();
std::vector<Command> RecordingCommands();
std::vector<Command> NetworkCommands();

// Copies text into a fixed record field, cut to fit and terminated; refuses a text that does
// not fit rather than sending a cut name (a UsageError naming the option).
void CopyField(char* field, size_t size, const std::string& text, const char* what);
template <size_t N>
void CopyField(char (&field)[N], const std::string& text, const char* what) {
    CopyField(field, N, text, what);
}

// Seconds since the epoch as "2026-12-25T10:00:00Z" (fractions kept when present).
std::string IsoTime(double seconds);

// The password of the run: --password-file, QUORVA_PASSWORD, or a prompt without echo.
std::string ReadPassword(const Options& opts);

}  // namespace quorva
