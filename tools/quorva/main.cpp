// quorva: a command-line host of the SDK. One table of commands (each family's file adds its
// own), global options parsed once, one login per run (or per shell session).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli.h"

namespace quorva {
namespace {

// Sorts the words of a command line into global options and a command, then runs that command once
// or a whole shell of them. TakeGlobals fills the Options, FindCommand picks an entry of Table,
// ParseCommandArgs fills the Session, and Login opens the login when the command needs one before
// its run function is called. RunOne holds this sequence for a single run and for a shell line
// alike, and turns exceptions into exit statuses. Shell lines share one Session, so the login
// opened by one serves the next. main sets up the log before the SDK starts and logs out before
// the SDK is cleaned up.
const OptionInfo kGlobalOptions[] = {
    {"--cloud", "URL", "cloud address, e.g. http://127.0.0.1:8080"},
    {"--user", "NAME", "account user name"},
    {"--password-file", "F", "read the password from the first line of F (- for stdin)"},
    {"--digest", nullptr, "the password is already its 32-character digest"},
    {"--preset", nullptr, "log in as the preset no-account user"},
    {"--log-dir", "D", "folder of the library's log (default $XDG_STATE_HOME/quorva)"},
    {"--json", nullptr, "print one JSON document instead of a table"},
    {"-v", nullptr, "raise the log level and echo the library's log lines to stderr"},
    {"--help", nullptr, "show help (also after any command)"},
};

const char* kPasswordNote =
    "The password comes from --password-file F, else the environment variable QUORVA_PASSWORD,\n"
    "else a prompt without echo; it is never taken from the command line.\n";

// Built on first use and left unchanged afterwards: Session::cmd and FindCommand's result point
// into this vector, so adding to it later could leave them dangling. The order of the families is
// also the order of the help and the completions.
std::vector<Command>& Table() {
    static std::vector<Command> table = [] {
        std::vector<Command> all;
        for (auto family : {AccountCommands, DeviceCommands, OrgCommands, ChannelCommands, ShareCommands,
                            ChannelShareCommands, LiveCommands, RecordingCommands, NetworkCommands}) {
            for (Command& c : family()) all.push_back(std::move(c));
        }
        return all;
    }();
    return table;
}

void PrintOptions(FILE* to, const OptionInfo* begin, const OptionInfo* end) {
    for (const OptionInfo* o = begin; o != end; ++o) {
        // Gives "--cloud URL" for an option with a value and the bare name for a flag. The name
        // column is 22 wide; a longer text pushes the help to the right and is not cut.
        std::string left = std::string(o->name) + (o->value ? std::string(" ") + o->value : "");
        std::fprintf(to, "  %-22s %s\n", left.c_str(), o->help);
    }
}

void Usage(FILE* to) {
    std::fprintf(to, "usage: quorva [options] COMMAND [arguments]\n\nOptions:\n");
    PrintOptions(to, std::begin(kGlobalOptions), std::end(kGlobalOptions));
    std::fprintf(to, "\n%s\nCommands:\n", kPasswordNote);
    for (const Command& c : Table()) std::fprintf(to, "  %-22s %s\n", c.name, c.summary);
    std::fprintf(to, "\n'quorva COMMAND --help' shows a command's options and an example.\n");
}

void CommandUsage(FILE* to, const Command& c) {
    std::string summary = c.summary;
    // Turns "rename a device" into "Rename a device". The cast to unsigned char is needed because
    // toupper is undefined for negative char values.
    if (!summary.empty()) summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::fprintf(to, "usage: quorva [options] %s%s%s%s\n\n%s.\n", c.name, *c.args ? " " : "", c.args,
                 c.options.empty() ? "" : " [command options]", summary.c_str());
    if (!c.options.empty()) {
        std::fprintf(to, "\nCommand options:\n");
        PrintOptions(to, c.options.data(), c.options.data() + c.options.size());
    }
    if (c.needs == Needs::Login) std::fprintf(to, "\nNeeds --cloud and --user (or --preset).\n%s", kPasswordNote);
    if (c.needs == Needs::PresetLogin) std::fprintf(to, "\nNeeds --cloud; logs in as the preset no-account user.\n");
    std::fprintf(to, "\nExample:\n  %s\n", c.example);
}

// Splits "--name=value".
bool SplitEquals(const std::string& tok, std::string& name, std::string& value) {
    size_t eq = tok.find('=');
    // On false, name and value stay untouched, so callers set name to the whole word first.
    // "--query=1:2:3" splits into "--query" and "1:2:3", and "--user=" gives an empty value.
    // "REQ-1=LIVE-1" has no leading dashes and stays whole.
    if (tok.rfind("--", 0) != 0 || eq == std::string::npos) return false;
    name = tok.substr(0, eq);
    value = tok.substr(eq + 1);
    return true;
}

// Takes the global options out of args wherever they stand; the rest stays in order.
void TakeGlobals(std::vector<std::string>& args, Options& opts, bool& help) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string tok = args[i], name = tok, value;
        bool inline_value = SplitEquals(tok, name, value);
        // Takes the value after '=' or else the next word, advancing i so that the loop does not
        // read that word as an option. The next word is taken even if it starts with a dash.
        auto take = [&](std::string& into) {
            if (inline_value) {
                into = value;
            } else if (i + 1 < args.size()) {
                into = args[++i];
            } else {
                throw UsageError("option " + name + " needs a value");
            }
        };
        if (tok == "--") {
            // The "--" is kept along with what follows, because ParseCommandArgs has to see it to
            // end its own options as well.
            rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        // Options with a value compare name, so "--cloud=URL" matches; flags compare the whole
        // word, so "--json=1" is left in rest. A new global option needs a branch here as well as
        // an entry in kGlobalOptions, which only feeds the help and the completion.
        if (name == "--cloud") {
            take(opts.cloud);
        } else if (name == "--user") {
            take(opts.user);
        } else if (name == "--password-file") {
            take(opts.passwordFile);
        } else if (name == "--log-dir") {
            take(opts.logDir);
        } else if (tok == "--digest") {
            opts.digest = true;
        } else if (tok == "--preset") {
            opts.preset = true;
        } else if (tok == "--json") {
            opts.json = true;
        } else if (tok == "-v" || tok == "--verbose") {
            ++opts.verbose;
        } else if (tok == "-vv") {
            opts.verbose += 2;
        } else if (tok == "--help" || tok == "-h") {
            help = true;
        } else if (tok == "--version") {
            // Becomes an ordinary command word for FindCommand to look up.
            rest.push_back("version");
        } else if (name == "--password") {
            // Matching on name refuses both "--password X" and "--password=X".
            throw UsageError(
                "--password is not taken: a password on the command line shows in the process list; use "
                "--password-file F or QUORVA_PASSWORD");
        } else {
            // Unknown options are kept too: only ParseCommandArgs knows which ones the command
            // has.
            rest.push_back(tok);
        }
    }
    args.swap(rest);
}

// Finds the command of the first one or two words; a group word alone lists its actions.
const Command* FindCommand(std::vector<std::string>& args) {
    if (args.empty()) return nullptr;
    if (args.size() >= 2) {
        // Two-word names are tried first. The matched words are erased, which leaves args with
        // just the command's own arguments.
        for (const Command& c : Table()) {
            if (args[0] + " " + args[1] == c.name) {
                args.erase(args.begin(), args.begin() + 2);
                return &c;
            }
        }
    }
    for (const Command& c : Table()) {
        if (args[0] == c.name) {
            args.erase(args.begin());
            return &c;
        }
    }
    std::string actions;
    for (const Command& c : Table()) {
        std::string n = c.name;
        // The added blank keeps "device" from matching "devices". From "device show" and "device
        // add" this collects "show|add" for the message.
        if (n.rfind(args[0] + " ", 0) == 0) actions += (actions.empty() ? "" : "|") + n.substr(args[0].size() + 1);
    }
    if (!actions.empty()) {
        throw UsageError(args.size() >= 2 ? "unknown action \"" + args[1] + "\" of " + args[0] + " (" + actions + ")"
                                          : args[0] + " needs an action: " + actions);
    }
    throw UsageError("unknown command \"" + args[0] + "\"");
}

void ParseCommandArgs(const Command& c, std::vector<std::string> args, Session& s) {
    // The Session outlives a shell line, so the arguments of the line before must go first.
    s.positional.clear();
    s.values.clear();
    s.flags.clear();
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string tok = args[i], name = tok, value;
        if (tok == "--" && !options_done) {
            options_done = true;
            continue;
        }
        // Besides everything after "--", a lone "-" and a word such as "-5" count as positional,
        // so negative numbers are not taken for options.
        if (options_done || tok.size() < 2 || tok[0] != '-' || std::isdigit(static_cast<unsigned char>(tok[1]))) {
            s.positional.push_back(tok);
            continue;
        }
        bool inline_value = SplitEquals(tok, name, value);
        const OptionInfo* known = nullptr;
        for (const OptionInfo& o : c.options) {
            // Names must match in full; an abbreviated option is unknown.
            if (name == o.name) known = &o;
        }
        if (!known) throw UsageError("unknown option " + name + " of " + c.name);
        if (!known->value) {
            if (inline_value) throw UsageError("option " + name + " takes no value");
            s.flags.push_back(name);
        } else if (inline_value) {
            // A repeated option overwrites its earlier value, so the last one wins.
            s.values[name] = value;
        } else if (i + 1 < args.size()) {
            s.values[name] = args[++i];
        } else {
            throw UsageError("option " + name + " needs a value");
        }
    }
}

std::string DefaultLogDir() {
    // A relative XDG_STATE_HOME is ignored. With HOME set to /home/demo the folder is
    // /home/demo/.local/state/quorva; the last resort carries the user's number so that users
    // sharing /tmp get separate folders.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        return std::string(state) + "/quorva";
    }
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/quorva";
    return "/tmp/quorva-" + std::to_string(getuid());
}

// The library's log of this run: where it goes, and how much of it has been echoed.
class RunLog {
public:
    void open(const Options& opts) {
        std::string dir = opts.logDir.empty() ? DefaultLogDir() : opts.logDir;
        std::error_code ec;
        // The error code overload does not throw; whether the folder works is decided by the
        // result of QUORVA_SetLogToFile below.
        std::filesystem::create_directories(dir, ec);
        int level = opts.verbose ? QUORVA_LOG_LEVEL_DBG : QUORVA_LOG_LEVEL_INF;
        if (QUORVA_SetLogToFile(level, dir.c_str(), 4 << 20, 3)) {
            m_file = dir + "/quorvasdk.log";
            // Starting at the current size keeps lines of earlier runs out of the echo.
            m_offset = FileSize(m_file);
        } else {
            // Never let the library fall back to a folder beside the binary.
            QUORVA_SetWriteLogFlag(0);
            std::fprintf(stderr, "quorva: warning: log folder %s is not usable; the library's log is off\n",
                         dir.c_str());
        }
    }
    // Copies the lines written since the last call to stderr.
    void echo() {
        if (m_file.empty()) return;
        // The offset goes in by value and its new value comes back through the pointer, so the
        // next call starts where this one ended.
        for (const std::string& line : LogLinesSince(m_file, m_offset, &m_offset)) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    const std::string& file() const { return m_file; }

private:
    // Empty while logging is off; echo and Session::logFile depend on that.
    std::string m_file;
    long long m_offset = 0;
};

}  // namespace

int Login(Session& s, bool preset) {
    // The global --preset turns an ordinary login into a preset one, so either source is enough.
    preset = preset || s.opts.preset;
    // An open login is reused if it is of the same kind, even when a shell line names another
    // --cloud or --user. The other kind is refused and does not replace it.
    if (s.login) {
        if (preset == s.loginPreset) return 0;
        return s.failText(std::string(s.cmd ? s.cmd->name : "this command") + " needs " +
                          (preset ? "the preset no-account login" : "an account login") +
                          "; this shell holds the other kind (logout first)");
    }
    if (s.opts.cloud.empty()) throw UsageError("missing option --cloud");
    if (!preset && s.opts.user.empty()) throw UsageError("missing option --user");
    QUORVA_ACCOUNT_INFO_S account{};
    CopyField(account.szUrl, s.opts.cloud, "--cloud");
    CopyField(account.szUserName, s.opts.user, "--user");
    // A preset login without a user name needs no password, so none is asked for.
    if (!preset || !s.opts.user.empty()) CopyField(account.szPassword, s.password(), "the password");
    account.dwIsPresetAccount = preset ? 1 : 0;
    account.dwPasswdIsDigest = s.opts.digest ? 1 : 0;
    s.login = QUORVA_Login(&account);
    s.loginPreset = preset;
    std::memset(account.szPassword, 0, sizeof(account.szPassword));
    // s.fail reports the thread's last error, so no SDK call may be put between QUORVA_Login and
    // this line.
    return s.login ? 0 : s.fail("QUORVA_Login");
}

long long FileSize(const std::string& file) {
    struct stat st {};
    // A file that is missing counts as size 0, so a log created later is read from its beginning.
    return stat(file.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

std::vector<std::string> LogLinesSince(const std::string& file, long long offset, long long* end) {
    std::vector<std::string> lines;
    long long now = FileSize(file);
    // A file smaller than the offset must be a new one: with offset 5000 and size 200, reading
    // starts at 0.
    if (now < offset) offset = 0;  // rotated meanwhile
    // Binary mode keeps stream positions equal to the byte offsets that FileSize gives.
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    if (end) *end = now;
    return lines;
}

namespace {

// Runs one command line (already split into words); returns the exit status.
int RunOne(Session& s, RunLog& log, std::vector<std::string> args, bool help) {
    // Cleared first, so that a line whose command is not found does not report under the previous
    // command's name.
    s.cmd = nullptr;
    s.lastError.clear();
    int status = 0;
    try {
        s.cmd = FindCommand(args);
        if (!s.cmd) {
            // Help that was asked for goes to stdout with status 0; a missing command gets the
            // same text on stderr with status 2.
            Usage(help ? stdout : stderr);
            return help ? 0 : 2;
        }
        // --help may also follow the command's own words.
        for (const std::string& a : args) help = help || a == "--help" || a == "-h";
        if (help) {
            CommandUsage(stdout, *s.cmd);
            return 0;
        }
        // Arguments are parsed after the help check, so help works on an incomplete line, and
        // before the login, so an unknown option is refused before any password prompt.
        ParseCommandArgs(*s.cmd, args, s);
        if (s.cmd->needs != Needs::Nothing) status = Login(s, s.cmd->needs == Needs::PresetLogin);
        if (status == 0) status = s.cmd->run(s);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "quorva: %s\n", e.what());
        // Still null if FindCommand threw; then there is no command usage to show.
        if (s.cmd) {
            CommandUsage(stderr, *s.cmd);
        } else {
            std::fprintf(stderr, "'quorva --help' lists the commands.\n");
        }
        status = 2;
    } catch (const std::exception& e) {
        status = s.failText(e.what());
    }
    // The order matters when both streams share a terminal: the command's output, then the
    // library's log lines, then the error line last.
    std::fflush(stdout);
    if (s.opts.verbose) log.echo();
    if (!s.lastError.empty()) std::fprintf(stderr, "%s\n", s.lastError.c_str());
    return status;
}

// Splits a shell-mode line into words: blanks separate, quotes group, # starts a comment.
std::vector<std::string> SplitLine(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    // Tracked apart from cur so that '' still yields a word, an empty one. For device rename
    // camera-01 'Front gate' the result is four words, the last with its blank.
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            if (c == quote) {
                // A backslash escapes the next character inside double quotes and outside quotes;
                // inside single quotes it is an ordinary character, as is one at the very end of a
                // line.
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < line.size()) {
                cur += line[++i];
            } else {
                cur += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            cur += line[++i];
            inWord = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) words.push_back(cur);
            cur.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            break;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (quote) throw UsageError("unterminated quote");
    if (inWord) words.push_back(cur);
    return words;
}

int Shell(Session& s, RunLog& log) {
    // The prompt appears only on a terminal and goes to stderr, so stdout carries just what the
    // commands print.
    bool tty = isatty(STDIN_FILENO);
    int worst = 0;
    std::string line;
    while (true) {
        if (tty) std::fprintf(stderr, "quorva> ");
        if (!std::getline(std::cin, line)) break;
        std::vector<std::string> words;
        try {
            words = SplitLine(line);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "quorva: %s\n", e.what());
            // A bad line does not end the shell; its status counts toward the exit status, which
            // is the highest of all lines.
            worst = std::max(worst, 2);
            continue;
        }
        if (words.empty()) continue;
        if (words[0] == "exit" || words[0] == "quit") break;
        // TakeGlobals writes into s.opts, so the line's options add to the shell's own until this
        // copy is put back.
        Options saved = s.opts;
        bool help = false;
        int status;
        try {
            TakeGlobals(words, s.opts, help);
            // Output fixes its format when constructed, so it is rebuilt whenever --json may have
            // changed.
            s.out = Output(s.opts.json);
            status = RunOne(s, log, words, help);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "quorva: %s\n", e.what());
            status = 2;
        }
        // A line's own options last for that line.
        s.opts = saved;
        s.out = Output(saved.json);
        worst = std::max(worst, status);
    }
    return worst;
}

// Candidates for the word after words (the shell's completion calls "quorva __complete").
void Complete(const std::vector<std::string>& words) {
    auto takesValue = [](const std::string& w, const Command* c) {
        for (const OptionInfo& o : kGlobalOptions) {
            if (w == o.name) return o.value != nullptr;
        }
        if (c) {
            for (const OptionInfo& o : c->options) {
                if (w == o.name) return o.value != nullptr;
            }
        }
        return false;
    };
    std::vector<std::string> plain;
    const Command* cmd = nullptr;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].rfind("-", 0) == 0) {
            // Skips the option's value, so that in "--user demo device" the word "demo" is not
            // taken for a command.
            if (takesValue(words[i], cmd)) ++i;
            continue;
        }
        plain.push_back(words[i]);
        if (!cmd) {
            for (const Command& c : Table()) {
                if (plain.size() == 1 && plain[0] == c.name) cmd = &c;
                if (plain.size() == 2 && plain[0] + " " + plain[1] == c.name) cmd = &c;
            }
        }
    }
    // An option still waiting for its value, such as "device show --reg-code", leaves nothing else
    // to suggest.
    if (!words.empty() && takesValue(words.back(), cmd)) {
        std::printf("__value__\n");  // the shell completes a value (a file name)
        return;
    }
    for (const OptionInfo& o : kGlobalOptions) std::printf("%s\n", o.name);
    if (cmd) {
        for (const OptionInfo& o : cmd->options) std::printf("%s\n", o.name);
        return;
    }
    // Several commands share a group word; this list makes "device" come out once, not once for
    // each action.
    std::vector<std::string> seen;
    for (const Command& c : Table()) {
        std::string n = c.name;
        std::string word;
        // With nothing typed the first word of each name is offered, and after "device" its
        // actions, such as "show". Two words that match no command offer only the global options.
        if (plain.empty()) {
            word = n.substr(0, n.find(' '));
        } else if (plain.size() == 1 && n.rfind(plain[0] + " ", 0) == 0) {
            word = n.substr(plain[0].size() + 1);
        }
        if (!word.empty() && std::find(seen.begin(), seen.end(), word) == seen.end()) {
            seen.push_back(word);
            std::printf("%s\n", word.c_str());
        }
    }
}

}  // namespace
}  // namespace quorva

int main(int argc, char** argv) {
    using namespace quorva;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Handled before the options are parsed, because a half-typed line may hold an option without
    // its value. Nothing is logged and the SDK is not started.
    if (!args.empty() && args[0] == "__complete") {
        Complete(std::vector<std::string>(args.begin() + 1, args.end()));
        return 0;
    }
    Session s;
    bool help = false;
    try {
        TakeGlobals(args, s.opts, help);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "quorva: %s\n'quorva --help' lists the commands.\n", e.what());
        return 2;
    }
    s.out = Output(s.opts.json);
    if (args.empty()) {
        Usage(help ? stdout : stderr);
        return help ? 0 : 2;
    }
    RunLog log;
    // The log destination is set before QUORVA_Init, so the library has its folder from the start.
    log.open(s.opts);
    s.logFile = log.file();
    QUORVA_Init();
    int status;
    // Only the bare word starts the shell; with more words or --help it goes through RunOne like
    // other commands.
    if (args[0] == "shell" && args.size() == 1 && !help) {
        status = Shell(s, log);
    } else {
        status = RunOne(s, log, args, help);
    }
    // The login is closed while the SDK is still up, and null means there is none to close.
    if (s.login) QUORVA_Logout(s.login);
    QUORVA_Cleanup();
    // RunOne's last echo came before the logout and cleanup, so their log lines are picked up
    // here.
    if (s.opts.verbose) log.echo();
    return status;
}
