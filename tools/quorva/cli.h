// The quorva command line: what every command file shares. A command states its options and
// runs against a Session (the parsed options, the login, the output); tables and JSON come
// from one Record model, failures from the thread's last error.
#pragma once

#include <cstdio>
#include <initializer_list>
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
    std::string group;  // set when the words named a group ("device") but none of its actions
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
    // A time in seconds since 1970 both ways: key_utc readable (shown), key the number (JSON).
    Record& time(const std::string& key, long long seconds);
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
    // ok false: a batch whose rows were not all done ("ok": false beside the rows' "data").
    void list(const std::string& command, const std::vector<Record>& rows, bool ok = true);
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

// A value whose metavariable is N, ID, S or BYTES is a number (at most max), TIME a time;
// choices lists the only values taken; with names the option this one applies together with.
// All of it is checked before any login.
struct OptionInfo {
    const char* name;   // "--serial"
    const char* value;  // metavariable, or nullptr for a flag
    const char* help;
    const char* choices = nullptr;  // "local nat auto", also offered by completion
    const char* with = nullptr;     // "--paged": meaningless without it
    unsigned long long max = 0xFFFFFFFFu;
};

// The positional synopsis gives the arguments' count ("[X]" optional, "X..." one or more,
// ORG_ID and PAYLOAD numbers); check, when set, tests the rest of the command line before
// the login, without any SDK call.
struct Command {
    const char* name;  // "device show"
    const char* args;  // positional synopsis, "" if none
    const char* summary;
    std::vector<OptionInfo> options;
    const char* example;
    Needs needs;
    int (*run)(Session&);
    void (*check)(Session&) = nullptr;
};

// The global options, parsed once for the whole run.
struct Options {
    std::string cloud;
    std::string user;
    std::string passwordFile;
    std::string logDir;
    std::string caFile;
    std::string profile;
    std::string profilePasswordFile;  // read after QUORVA_PASSWORD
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

    // Reports the calling thread's last error for the SDK call that failed; returns 1. The
    // error line adds the meaning the code has in this command (known), else what was asked
    // (what) and what the library's log of the call says went wrong.
    int fail(const char* call, const std::string& what = "",
             std::initializer_list<std::pair<unsigned, std::string>> known = {});
    // Whether the library's log of the current command holds text.
    bool logSays(const char* text) const;
    // A batch call that went through with refused rows (shown in its table): 1 if any was.
    int refused(size_t count, size_t of);
    // A failure the tool itself detects (no SDK code); returns 1.
    int failText(const std::string& text);
    std::string lastError;  // the error line, printed after the library's log lines
    std::string logFile;    // the library's current log file, empty when logging is off
    long long logMark = 0;  // where the log stood when the current command began
    bool inShell = false;
    bool checked = false;  // the current command line passed every check (the shell keeps only such lines)
    unsigned line = 0;     // the shell's line number, 0 outside a shell
    std::string server;    // the server the current command asks (the cloud, a DDNS server)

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

// The whole table, and the global options.
const std::vector<Command>& Commands();
const std::vector<OptionInfo>& GlobalOptions();

// Help texts, all from the table: the tool's, a group's ("device"), a command's; the usage
// line alone for an error; the manual page (roff).
void Usage(FILE* to);
void GroupUsage(FILE* to, const std::string& group);
void CommandUsage(FILE* to, const Command& c);
void UsageLine(FILE* to, const Command* c);
void ManPage(FILE* to);
// The closest command or option name to a misspelt word, or "".
std::string Suggest(const std::string& word, const std::vector<std::string>& names);
// Candidates for the word after words (the shells' completion calls "quorva __complete").
void Complete(const std::vector<std::string>& words);

// The completion scripts of bash, zsh and fish, compiled in (CompletionFiles.cpp, made from
// tools/quorva/quorva.SHELL-completion): "quorva completion SHELL" prints one.
struct EmbeddedFile {
    const char* name;
    const char* type;
    const char* data;
    size_t size;
};
extern const EmbeddedFile kCompletionFiles[];
extern const size_t kCompletionFileCount;

// Profiles in $XDG_CONFIG_HOME/quorva/config: fills what the command line and the
// environment left empty. strict: a profile named but missing is a usage error.
void ApplyProfile(Options& opts, bool strict);

// The families' command tables.
std::vector<Command> HelpCommands();
std::vector<Command> ConfigCommands();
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

// Text from the cloud made safe for a terminal: control characters, invalid UTF-8 and
// direction overrides escaped ("\x1b", "\r"), a backslash doubled.
std::string Printable(const std::string& text);
// Display columns of a printable UTF-8 text (wide characters count 2, combining marks 0).
size_t Columns(const std::string& text);

// A number of a command line, or a UsageError naming what.
unsigned long long ParseNumber(const char* what, const std::string& text, unsigned long long max);
// A time of a command line: seconds since 1970 or "2026-12-25T10:00:00Z".
double ParseTime(const char* what, const std::string& text);

// Seconds since the epoch as "2026-12-25T10:00:00Z" (fractions kept when present).
std::string IsoTime(double seconds);

// The password of the run: --password-file, QUORVA_PASSWORD, the profile's password file, or a
// prompt without echo.
std::string ReadPassword(const Options& opts);

}  // namespace quorva
