// quorva: a command-line host of the SDK. One table of commands (each family's file adds its
// own), global options parsed once, the whole command line checked before the login, one
// login per run (or per shell session).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "lineinput.h"
#include "system.h"

namespace quorva {

const std::vector<OptionInfo>& GlobalOptions() {
    static const std::vector<OptionInfo> options = {
        {"--cloud", "URL", "cloud address, e.g. http://127.0.0.1:8080 (also QUORVA_CLOUD)"},
        {"--user", "NAME", "account user name (also QUORVA_USER)"},
        {"--password-file", "F", "read the password from the first line of F (- for stdin)"},
        {"--ca-file", "F", "trust the certificate authorities in F for https:// (also QUORVA_CA_FILE)"},
        {"--profile", "NAME", "take unset options from this profile (also QUORVA_PROFILE; default: default)"},
        {"--digest", nullptr, "the password is already its 32-character digest"},
        {"--preset", nullptr, "log in as the preset no-account user"},
        {"--log-dir", "D", "folder of the library's log (default $XDG_STATE_HOME/quorva)"},
        {"--json", nullptr, "print one JSON document instead of a table"},
        {"-v", nullptr, "echo each request (METHOD URL -> STATUS) and the library's other log lines to stderr"},
        {"-vv", nullptr, "as -v, with the library's debug lines too (tracked allocations and the like)"},
        {"--help", nullptr, "show help (also after any command)"},
    };
    return options;
}

const std::vector<Command>& Commands() {
    static const std::vector<Command> table = [] {
        std::vector<Command> all;
        for (auto family :
             {AccountCommands, DeviceCommands, OrgCommands, ChannelCommands, ShareCommands, ChannelShareCommands,
              LiveCommands, RecordingCommands, NetworkCommands, ConfigCommands, HelpCommands}) {
            for (Command& c : family()) all.push_back(std::move(c));
        }
        return all;
    }();
    return table;
}

namespace {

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
        auto take = [&](std::string& into) {
            if (inline_value) {
                into = value;
            } else if (i + 1 < args.size()) {
                into = args[++i];
            } else {
                throw UsageError("option " + name + " needs a value");
            }
            if (into.empty()) throw UsageError("option " + name + " needs a value");
        };
        if (tok == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        if (name == "--cloud") {
            take(opts.cloud);
        } else if (name == "--user") {
            take(opts.user);
        } else if (name == "--password-file") {
            take(opts.passwordFile);
        } else if (name == "--ca-file") {
            take(opts.caFile);
        } else if (name == "--profile") {
            take(opts.profile);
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
            rest.push_back("version");
        } else if (name == "--password") {
            throw UsageError(
                "--password is not taken: a password on the command line shows in the process list; use "
                "--password-file F or QUORVA_PASSWORD");
        } else {
            rest.push_back(tok);
        }
    }
    args.swap(rest);
}

// The environment fills what the command line left empty; the profile fills the rest.
void ApplyEnvironment(Options& opts, bool strict) {
    auto fill = [](std::string& into, const char* name) {
        const std::optional<std::string> v = sys::GetEnv(name);
        if (into.empty() && v && !v->empty()) into = *v;
    };
    fill(opts.cloud, "QUORVA_CLOUD");
    fill(opts.user, "QUORVA_USER");
    fill(opts.caFile, "QUORVA_CA_FILE");
    fill(opts.profile, "QUORVA_PROFILE");
    ApplyProfile(opts, strict);
}

// "http://host[:port][/path]" without the trailing slashes a request path would double.
std::string CloudUrl(std::string url) {
    size_t scheme = url.find("://");
    std::string name = scheme == std::string::npos ? "" : url.substr(0, scheme);
    if ((name != "http" && name != "https") || url.size() == scheme + 3 || url[scheme + 3] == '/' ||
        url.find_first_of(" \t\r\n") != std::string::npos) {
        throw UsageError("--cloud wants an address like http://127.0.0.1:8080, not \"" + Printable(url) + "\"");
    }
    while (url.back() == '/') url.pop_back();
    return url;
}

// The options' settings that reach the library through its environment.
void CheckOptions(Options& opts) {
    if (!opts.cloud.empty()) opts.cloud = CloudUrl(opts.cloud);
    if (!opts.caFile.empty()) {
        std::ifstream ca(std::filesystem::u8path(opts.caFile));
        if (!ca) throw UsageError("cannot read the CA file " + opts.caFile + ": " + std::strerror(errno));
        sys::SetEnv("QUORVA_CA_FILE", opts.caFile);
    }
}

std::vector<std::string> GlobalOptionNames() {
    std::vector<std::string> names;
    for (const OptionInfo& o : GlobalOptions()) names.push_back(o.name);
    return names;
}

// A word that looks like an option but is none of the global options (which were taken out
// before): a misspelt one, with the nearest name.
[[noreturn]] void UnknownGlobalOption(const std::string& word, bool quiet) {
    if (quiet) throw UsageError("unknown option");
    std::string name, value;
    if (!SplitEquals(word, name, value)) name = word;
    const std::string near = Suggest(name, GlobalOptionNames());
    throw UsageError("unknown option " + Printable(name) + (near.empty() ? "" : "; did you mean " + near + "?"));
}

std::vector<std::string> CommandWords() {
    std::vector<std::string> words;
    for (const Command& c : Commands()) {
        std::string n = c.name;
        words.push_back(n.substr(0, n.find(' ')));
    }
    return words;
}

// Finds the command of the first one or two words. A group word alone (or an unknown action)
// is a usage error naming its actions; quiet leaves the words out of the message, as a shell
// line that is no command may be anything (a password typed at the wrong prompt).
const Command* FindCommand(std::vector<std::string>& args, bool quiet) {
    if (args.empty()) return nullptr;
    if (args[0].size() > 1 && args[0][0] == '-') UnknownGlobalOption(args[0], quiet);
    if (args.size() >= 2) {
        for (const Command& c : Commands()) {
            if (args[0] + " " + args[1] == c.name) {
                args.erase(args.begin(), args.begin() + 2);
                return &c;
            }
        }
    }
    for (const Command& c : Commands()) {
        if (args[0] == c.name) {
            args.erase(args.begin());
            return &c;
        }
    }
    std::string actions;
    for (const Command& c : Commands()) {
        std::string n = c.name;
        if (n.rfind(args[0] + " ", 0) == 0) actions += (actions.empty() ? "" : "|") + n.substr(args[0].size() + 1);
    }
    if (!actions.empty()) {
        UsageError e(args.size() < 2 || args[1].rfind("-", 0) == 0
                         ? args[0] + " needs an action: " + actions
                         : (quiet ? "unknown action" : "unknown action \"" + Printable(args[1]) + "\"") + " of " +
                               args[0] + " (" + actions + ")");
        e.group = args[0];
        throw e;
    }
    if (quiet) throw UsageError("unknown command");
    std::string msg = "unknown command \"" + Printable(args[0]) + "\"";
    std::string near = Suggest(args[0], CommandWords());
    throw UsageError(near.empty() ? msg : msg + "; did you mean " + near + "?");
}

bool IsCommand(const std::string& name) {
    return std::any_of(Commands().begin(), Commands().end(), [&](const Command& c) { return name == c.name; });
}

bool IsGroup(const std::string& word) {
    return !IsCommand(word) && std::any_of(Commands().begin(), Commands().end(), [&](const Command& c) {
        return std::string(c.name).rfind(word + " ", 0) == 0;
    });
}

// The positional synopsis as a count: "[X]" optional, "X..." one or more, "[X...]" any.
void Arity(const Command& c, size_t& least, size_t& most) {
    std::istringstream words(c.args);
    std::string w;
    least = 0;
    most = 0;
    while (words >> w) {
        bool optional = w[0] == '[';
        bool many = w.find("...") != std::string::npos;
        if (!optional) ++least;
        most = many ? SIZE_MAX : (most == SIZE_MAX ? most : most + 1);
    }
}

bool IsNumberValue(const char* meta) {
    for (const char* m : {"N", "ID", "S", "BYTES"}) {
        if (std::strcmp(meta, m) == 0) return true;
    }
    return false;
}

// Everything the table knows of a command line, checked before any login: the number of
// arguments, each option's value, options that apply only with another.
void CheckCommandArgs(const Command& c, Session& s) {
    size_t least, most;
    Arity(c, least, most);
    if (s.positional.size() > most) {
        throw UsageError(
            std::string(c.name) + " takes " +
            (most == 0 ? std::string("no arguments") : "at most " + std::to_string(most) + " (" + c.args + ")") +
            "; extra: \"" + Printable(s.positional[most]) + "\"");
    }
    if (s.positional.size() < least) {
        std::istringstream words(c.args);
        std::string w;
        for (size_t i = 0; i <= s.positional.size(); ++i) words >> w;
        throw UsageError("missing " + w);
    }
    std::istringstream words(c.args);
    std::string w;
    for (size_t i = 0; i < s.positional.size() && words >> w; ++i) {
        if (w == "ORG_ID" || w == "PAYLOAD") ParseNumber(w.c_str(), s.positional[i], 0xFFFFFFFFu);
    }
    for (const OptionInfo& o : c.options) {
        bool given = s.values.count(o.name) || s.has(o.name);
        if (!given) continue;
        if (o.with && !s.values.count(o.with) && !s.has(o.with)) {
            throw UsageError(std::string(o.name) + " applies only with " + o.with);
        }
        if (!o.value) continue;
        const std::string& v = s.values[o.name];
        if (IsNumberValue(o.value)) ParseNumber(o.name, v, o.max);
        if (std::strcmp(o.value, "TIME") == 0) ParseTime(o.name, v);
        if (o.choices) {
            std::istringstream choices(o.choices);
            std::string choice;
            bool known = false;
            while (choices >> choice) known = known || choice == v;
            if (!known) {
                throw UsageError(std::string(o.name) + " is one of " + o.choices + "; not \"" + Printable(v) + "\"");
            }
        }
    }
    if (c.check) c.check(s);
}

void ParseCommandArgs(const Command& c, std::vector<std::string> args, Session& s, bool quiet) {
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
        if (options_done || tok.size() < 2 || tok[0] != '-' || std::isdigit(static_cast<unsigned char>(tok[1]))) {
            s.positional.push_back(tok);
            continue;
        }
        bool inline_value = SplitEquals(tok, name, value);
        const OptionInfo* known = nullptr;
        std::vector<std::string> names = GlobalOptionNames();  // a misspelt global one lands here too
        for (const OptionInfo& o : c.options) {
            if (name == o.name) known = &o;
            names.push_back(o.name);
        }
        if (!known) {
            if (quiet) throw UsageError(std::string("unknown option of ") + c.name);
            std::string near = Suggest(name, names);
            throw UsageError("unknown option " + Printable(name) + " of " + c.name +
                             (near.empty() ? "" : "; did you mean " + near + "?"));
        }
        if (!known->value) {
            if (inline_value) throw UsageError("option " + name + " takes no value");
            s.flags.push_back(name);
        } else if (inline_value) {
            s.values[name] = value;
        } else if (i + 1 < args.size()) {
            s.values[name] = args[++i];
        } else {
            throw UsageError("option " + name + " needs a value");
        }
    }
    CheckCommandArgs(c, s);
}

// What -v shows of a log line: the HTTP client's line for an exchange as its message alone
// ("GET http://host/v2/s -> 200 (3 ms)"), the library's other lines whole but its debug lines
// (tracked allocations and the like) only from -vv on; "" for a line not shown.
std::string EchoedText(const std::string& line, int verbose) {
    static const char kExchange[] = "[DBG][http:";
    if (size_t at = line.find(kExchange); at != std::string::npos) {
        if (size_t end = line.find(") ", at); end != std::string::npos) return line.substr(end + 2);
    }
    if (verbose < 2 && line.find("][DBG][") != std::string::npos) return "";
    return line;
}

// The library's log of this run: where it goes, and how much of it has been echoed.
class RunLog {
public:
    // The folder of --log-dir or the state folder is made when missing; the fallback one, in a
    // place other users share, must also be this user's alone: else the refusal's text.
    std::string open(const Options& opts) {
        std::string dir = opts.logDir.empty() ? sys::StateFolder() : opts.logDir, why;
        if (dir.empty()) {
            dir = sys::FallbackStateFolder();
            if (!sys::OwnFolder(dir, why)) return "log folder " + dir + " is refused: " + why + "; give --log-dir D";
        }
        bool made = sys::MakeFolders(dir, why);
        int level = opts.verbose ? QUORVA_LOG_LEVEL_DBG : QUORVA_LOG_LEVEL_INF;
        if (made && QUORVA_SetLogToFile(level, dir.c_str(), 4 << 20, 3)) {
            m_file = dir + "/quorvasdk.log";
            m_offset = FileSize(m_file);
        } else {
            // Never let the library fall back to a folder beside the binary.
            QUORVA_SetWriteLogFlag(0);
            std::fprintf(stderr, "quorva: warning: log folder %s is not usable%s; the library's log is off\n",
                         dir.c_str(), made ? "" : (" (" + why + ")").c_str());
        }
        return "";
    }
    // Copies the lines written since the last call to stderr, made safe for the terminal.
    void echo(int verbose) {
        if (m_file.empty()) return;
        for (const std::string& line : LogLinesSince(m_file, m_offset, &m_offset)) {
            const std::string shown = EchoedText(line, verbose);
            if (!shown.empty()) std::fprintf(stderr, "%s\n", Printable(shown).c_str());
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
    preset = preset || s.opts.preset;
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
    if (!preset || !s.opts.user.empty()) CopyField(account.szPassword, s.password(), "the password");
    account.dwIsPresetAccount = preset ? 1 : 0;
    account.dwPasswdIsDigest = s.opts.digest ? 1 : 0;
    s.login = QUORVA_Login(&account);
    s.loginPreset = preset;
    std::memset(account.szPassword, 0, sizeof(account.szPassword));
    return s.login ? 0
                   : s.fail("QUORVA_Login", preset ? "logging in as the preset user" : "logging in as " + s.opts.user);
}

long long FileSize(const std::string& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(file), ec);
    return ec ? 0 : static_cast<long long>(size);
}

std::vector<std::string> LogLinesSince(const std::string& file, long long offset, long long* end) {
    std::vector<std::string> lines;
    long long now = FileSize(file);
    if (now < offset) offset = 0;  // rotated meanwhile
    std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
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

void PrintUsageError(const UsageError& e, const Command* c, unsigned line = 0) {
    if (line) {
        std::fprintf(stderr, "quorva: line %u: %s\n", line, e.what());
    } else {
        std::fprintf(stderr, "quorva: %s\n", e.what());
    }
    if (!c && !e.group.empty()) {
        std::fprintf(stderr, "usage: quorva [options] %s ACTION [arguments]\n'quorva help %s' lists its actions.\n",
                     e.group.c_str(), e.group.c_str());
    } else {
        UsageLine(stderr, c);
    }
}

// Runs one command line (already split into words); returns the exit status.
int RunOne(Session& s, RunLog& log, std::vector<std::string> args, bool help) {
    s.cmd = nullptr;
    s.checked = false;
    s.lastError.clear();
    s.logMark = s.logFile.empty() ? 0 : FileSize(s.logFile);
    int status = 0;
    try {
        // "quorva device --help": the group's actions.
        if (help && !args.empty() && IsGroup(args[0]) && !(args.size() >= 2 && IsCommand(args[0] + " " + args[1]))) {
            GroupUsage(stdout, args[0]);
            return 0;
        }
        s.cmd = FindCommand(args, s.inShell);
        if (!s.cmd) {
            Usage(help ? stdout : stderr);
            return help ? 0 : 2;
        }
        // --help may also follow the command's own words.
        for (const std::string& a : args) help = help || a == "--help" || a == "-h";
        if (help) {
            CommandUsage(stdout, *s.cmd);
            return 0;
        }
        ParseCommandArgs(*s.cmd, args, s, s.inShell);
        CheckOptions(s.opts);
        s.checked = true;
        s.server = s.opts.cloud;
        if (s.cmd->needs != Needs::Nothing) status = Login(s, s.cmd->needs == Needs::PresetLogin);
        if (status == 0) status = s.cmd->run(s);
    } catch (const UsageError& e) {
        PrintUsageError(e, s.cmd, s.line);
        s.checked = false;
        status = 2;
    } catch (const std::exception& e) {
        status = s.failText(e.what());
    }
    std::fflush(stdout);
    if (s.opts.verbose) log.echo(s.opts.verbose);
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
    LineInput input(sys::StdinIsTerminal());
    int worst = 0;
    std::string line;
    s.inShell = true;
    for (unsigned number = 1; input.read("quorva> ", line); ++number) {
        std::vector<std::string> words;
        try {
            words = SplitLine(line);
        } catch (const UsageError& e) {
            PrintUsageError(e, nullptr, number);
            worst = std::max(worst, 2);
            continue;
        }
        if (words.empty()) continue;
        if (words[0] == "exit" || words[0] == "quit") break;
        Options saved = s.opts;
        s.line = number;
        bool help = false;
        int status;
        try {
            TakeGlobals(words, s.opts, help);
            if (s.opts.passwordFile == "-") throw UsageError("--password-file - cannot be read in a shell");
            s.out = Output(s.opts.json);
            status = RunOne(s, log, words, help);
            // Only a line that passed its checks: a refused one may hold anything (a password
            // typed as an argument).
            if (s.checked) input.remember(line);
        } catch (const UsageError& e) {
            PrintUsageError(e, nullptr, number);
            status = 2;
        }
        // A line's own options last for that line.
        s.opts = saved;
        s.out = Output(saved.json);
        worst = std::max(worst, status);
    }
    return worst;
}

}  // namespace
}  // namespace quorva

int main(int argc, char** argv) {
    using namespace quorva;
    std::vector<std::string> args = sys::Start(argc, argv);
    // A password in the environment is in the process's memory from the start.
    if (sys::GetEnv("QUORVA_PASSWORD")) sys::KeepOutOfCoreDumps();
    if (!args.empty() && args[0] == "__complete") {
        Complete(std::vector<std::string>(args.begin() + 1, args.end()));
        return 0;
    }
    if (args.size() == 1 && args[0] == "__man") {
        ManPage(stdout);
        return 0;
    }
    Session s;
    bool help = false;
    try {
        TakeGlobals(args, s.opts, help);
        ApplyEnvironment(s.opts, args.empty() || args[0] != "config");
        if (!args.empty() && args[0] == "shell" && s.opts.passwordFile == "-") {
            throw UsageError(
                "--password-file - reads stdin, which shell reads its commands from; give the password in a file "
                "or QUORVA_PASSWORD");
        }
    } catch (const UsageError& e) {
        PrintUsageError(e, nullptr);
        return 2;
    }
    s.out = Output(s.opts.json);
    if (args.empty()) {
        Usage(help ? stdout : stderr);
        return help ? 0 : 2;
    }
    RunLog log;
    if (std::string refused = log.open(s.opts); !refused.empty()) {
        s.failText(refused);
        std::fprintf(stderr, "%s\n", s.lastError.c_str());
        return 1;
    }
    s.logFile = log.file();
    QUORVA_Init();
    int status;
    if (args[0] == "shell" && args.size() == 1 && !help) {
        status = Shell(s, log);
    } else {
        status = RunOne(s, log, args, help);
    }
    if (s.login) QUORVA_Logout(s.login);
    QUORVA_Cleanup();
    if (s.opts.verbose) log.echo(s.opts.verbose);
    return status;
}
