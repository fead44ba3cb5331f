// Help, the manual page, suggestions and completion: all of them read the command table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "EditDistance.h"
#include "cli.h"

namespace quorva {
namespace {

const char* kPasswordNote =
    "The password comes from --password-file F, else the environment variable QUORVA_PASSWORD,\n"
    "else the profile's password file, else a prompt without echo; it is never taken from the\n"
    "command line and never stored in a profile.\n";

const char* kSettingsNote =
    "An option left off is taken from the environment (QUORVA_CLOUD, QUORVA_USER, QUORVA_CA_FILE),\n"
    "else from the profile (quorva config set KEY VALUE; file $XDG_CONFIG_HOME/quorva/config).\n";

const char* kExitNote =
    "Exit status: 0 success; 1 the SDK call failed, or a row of a batch was refused (the error\n"
    "line: error: NAME (N): text: what was asked: why), or the fallback log folder is not the\n"
    "user's own; 2 a bad command line, nothing sent.\n";

// Raw field names of the cloud that the tables and JSON keep.
const char* kFieldsNote =
    "Fields kept under the cloud's own names: cm, df (device flags of the whole list); so, cos\n"
    "(paged list: service option and cloud storage); stu, stm, ste (share records: the account\n"
    "shared with, the share's start and end time as the cloud sends them); sdt, sdte (share\n"
    "durations, seconds); sd, sp, ch, chn (share details, channels and their names); du, dp, ek,\n"
    "et, sm (nat-info: the device's tunnel credentials and mode); t (device token).\n";

std::string Capitalised(const char* text) {
    std::string s = text;
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

std::string OptionLeft(const OptionInfo& o) {
    return std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
}

std::string OptionHelp(const OptionInfo& o) {
    std::string help = o.help;
    if (o.with) help += std::string(" (with ") + o.with + ")";
    return help;
}

void PrintOptions(FILE* to, const std::vector<OptionInfo>& options) {
    for (const OptionInfo& o : options) std::fprintf(to, "  %-22s %s\n", OptionLeft(o).c_str(), OptionHelp(o).c_str());
}

std::string Synopsis(const Command& c) {
    return std::string(c.name) + (*c.args ? " " : "") + c.args + (c.options.empty() ? "" : " [command options]");
}

std::string NeedsNote(const Command& c) {
    if (c.needs == Needs::Login) return "Needs --cloud and --user (or --preset).";
    if (c.needs == Needs::PresetLogin) return "Needs --cloud; logs in as the preset no-account user.";
    return "";
}

// Roff text with its special characters made plain.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

void ManParagraphs(FILE* to, const char* text) {
    std::string joined;
    for (const char* p = text; *p; ++p) joined += *p == '\n' ? ' ' : *p;
    std::fprintf(to, ".PP\n%s\n", Roff(joined).c_str());
}

int RunHelp(Session& s) {
    std::string name;
    for (const std::string& w : s.positional) name += (name.empty() ? "" : " ") + w;
    if (name.empty()) {
        Usage(stdout);
        return 0;
    }
    for (const Command& c : Commands()) {
        if (name == c.name) {
            CommandUsage(stdout, c);
            return 0;
        }
    }
    for (const Command& c : Commands()) {
        if (std::string(c.name).rfind(name + " ", 0) == 0) {
            GroupUsage(stdout, name);
            return 0;
        }
    }
    std::vector<std::string> names;
    for (const Command& c : Commands()) names.push_back(c.name);
    std::string near = Suggest(name, names);
    throw UsageError("no command \"" + Printable(name) + "\"" + (near.empty() ? "" : "; did you mean " + near + "?"));
}

}  // namespace

void Usage(FILE* to) {
    std::fprintf(to, "usage: quorva [options] COMMAND [arguments]\n\nOptions:\n");
    PrintOptions(to, GlobalOptions());
    std::fprintf(to, "\n%s\n%s\nCommands:\n", kPasswordNote, kSettingsNote);
    for (const Command& c : Commands()) std::fprintf(to, "  %-22s %s\n", c.name, c.summary);
    std::fprintf(to,
                 "\n%s\n%s\n'quorva help COMMAND' (or 'quorva COMMAND --help') shows a command's options and an "
                 "example.\n",
                 kExitNote, kFieldsNote);
}

void GroupUsage(FILE* to, const std::string& group) {
    std::fprintf(to, "usage: quorva [options] %s ACTION [arguments]\n\nActions:\n", group.c_str());
    for (const Command& c : Commands()) {
        std::string n = c.name;
        if (n.rfind(group + " ", 0) == 0)
            std::fprintf(to, "  %-22s %s\n", n.substr(group.size() + 1).c_str(), c.summary);
    }
    std::fprintf(to, "\n'quorva help %s ACTION' shows an action's options and an example.\n", group.c_str());
}

void UsageLine(FILE* to, const Command* c) {
    if (c) {
        std::fprintf(to, "usage: quorva [options] %s\n'quorva help %s' shows its options and an example.\n",
                     Synopsis(*c).c_str(), c->name);
    } else {
        std::fprintf(to, "usage: quorva [options] COMMAND [arguments]\n'quorva --help' lists the commands.\n");
    }
}

void CommandUsage(FILE* to, const Command& c) {
    std::fprintf(to, "usage: quorva [options] %s\n\n%s.\n", Synopsis(c).c_str(), Capitalised(c.summary).c_str());
    if (!c.options.empty()) {
        std::fprintf(to, "\nCommand options:\n");
        PrintOptions(to, c.options);
    }
    std::string needs = NeedsNote(c);
    if (!needs.empty()) std::fprintf(to, "\n%s\n", needs.c_str());
    if (c.needs == Needs::Login) std::fprintf(to, "%s", kPasswordNote);
    std::fprintf(to, "\nExample:\n  %s\n", c.example);
}

void ManPage(FILE* to) {
    std::fprintf(to,
                 ".TH QUORVA 1 \"\" \"quorva %s\" \"User Commands\"\n"
                 ".SH NAME\nquorva \\- a command\\-line host of the Quorva client SDK\n"
                 ".SH SYNOPSIS\n.B quorva\n[\\fIoptions\\fR] \\fICOMMAND\\fR [\\fIarguments\\fR]\n"
                 ".SH DESCRIPTION\nEvery family of the SDK's functions as a command, over the public header and "
                 "the shared library only. Each run logs in, runs one command and logs out; \\fBquorva shell\\fR "
                 "runs the commands read from stdin in one login.\n"
                 ".SH OPTIONS\n",
                 QUORVA_TOOL_VERSION);
    for (const OptionInfo& o : GlobalOptions()) {
        std::fprintf(to, ".TP\n.B %s\n%s\n", Roff(OptionLeft(o)).c_str(), Roff(OptionHelp(o)).c_str());
    }
    ManParagraphs(to, kPasswordNote);
    ManParagraphs(to, kSettingsNote);
    std::fprintf(to, ".SH COMMANDS\n");
    for (const Command& c : Commands()) {
        std::fprintf(to, ".TP\n.B %s\n%s.\n", Roff(std::string(c.name) + (*c.args ? " " : "") + c.args).c_str(),
                     Roff(Capitalised(c.summary)).c_str());
        for (const OptionInfo& o : c.options) {
            std::fprintf(to, ".RS\n.TP\n.B %s\n%s\n.RE\n", Roff(OptionLeft(o)).c_str(), Roff(OptionHelp(o)).c_str());
        }
        std::fprintf(to, ".RS\n.PP\nExample: \\fB%s\\fR\n.RE\n", Roff(c.example).c_str());
    }
    std::fprintf(to, ".SH EXIT STATUS\n");
    ManParagraphs(to, kExitNote);
    std::fprintf(to, ".SH FIELDS\n");
    ManParagraphs(to, kFieldsNote);
    std::fprintf(
        to,
        ".SH FILES\n.TP\n.I $XDG_CONFIG_HOME/quorva/config\nprofiles (see \\fBquorva config\\fR)\n"
        ".TP\n.I $XDG_STATE_HOME/quorva/\nthe library's log, and the shell's history\n"
        ".TP\n.I /tmp/quorva\\-UID/\nthe log without XDG_STATE_HOME and HOME; refused unless it is the user's own "
        "folder, no link, that no one else may write in\n"
        ".SH SEE ALSO\n\\fBquorva\\-cloudsim\\fR(1)\n");
}

std::string Suggest(const std::string& word, const std::vector<std::string>& names) {
    std::string best;
    size_t bestDistance = word.size() < 4 ? 1 : 2;
    for (const std::string& n : names) {
        size_t d = quorva_tools::EditDistance(word, n);
        if (d <= bestDistance && (best.empty() || d < quorva_tools::EditDistance(word, best))) best = n;
    }
    return best;
}

void Complete(const std::vector<std::string>& words) {
    auto option = [](const std::string& w, const Command* c) -> const OptionInfo* {
        for (const OptionInfo& o : GlobalOptions()) {
            if (w == o.name) return &o;
        }
        if (c) {
            for (const OptionInfo& o : c->options) {
                if (w == o.name) return &o;
            }
        }
        return nullptr;
    };
    auto takesValue = [&](const std::string& w, const Command* c) {
        const OptionInfo* o = option(w, c);
        return o && o->value;
    };
    std::vector<std::string> plain;
    const Command* cmd = nullptr;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].rfind("-", 0) == 0) {
            if (takesValue(words[i], cmd) && i + 1 < words.size()) ++i;
            continue;
        }
        plain.push_back(words[i]);
        if (!cmd) {
            for (const Command& c : Commands()) {
                if (plain.size() == 1 && plain[0] == c.name) cmd = &c;
                if (plain.size() == 2 && plain[0] + " " + plain[1] == c.name) cmd = &c;
            }
        }
    }
    if (!words.empty() && takesValue(words.back(), cmd)) {
        const OptionInfo* o = option(words.back(), cmd);
        if (o->choices) {
            std::istringstream choices(o->choices);
            std::string choice;
            while (choices >> choice) std::printf("%s\n", choice.c_str());
        } else {
            std::printf("__value__\n");  // the shell completes a value (a file name)
        }
        return;
    }
    for (const OptionInfo& o : GlobalOptions()) std::printf("%s\n", o.name);
    if (cmd) {
        for (const OptionInfo& o : cmd->options) std::printf("%s\n", o.name);
        return;
    }
    std::vector<std::string> seen;
    for (const Command& c : Commands()) {
        std::string n = c.name;
        std::string word;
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

namespace {

const char* const kShells = "bash zsh fish";

int RunCompletion(Session& s) {
    const std::string file = "quorva." + s.arg(0, "SHELL") + "-completion";
    for (size_t i = 0; i < kCompletionFileCount; ++i) {
        if (file == kCompletionFiles[i].name) {
            std::fwrite(kCompletionFiles[i].data, 1, kCompletionFiles[i].size, stdout);
            return 0;
        }
    }
    return 1;  // refused by CheckCompletion first
}

void CheckCompletion(Session& s) {
    std::istringstream shells(kShells);
    std::string shell;
    while (shells >> shell) {
        if (s.positional[0] == shell) return;
    }
    const std::string near = Suggest(s.positional[0], {"bash", "zsh", "fish"});
    throw UsageError(std::string("completion is for one of ") + kShells + "; not \"" + Printable(s.positional[0]) +
                     "\"" + (near.empty() ? "" : "; did you mean " + near + "?"));
}

}  // namespace

std::vector<Command> HelpCommands() {
    return {
        {"help",
         "[COMMAND...]",
         "show the help of the tool, of a group (device) or of a command",
         {},
         "quorva help device show",
         Needs::Nothing,
         RunHelp},
        {"completion",
         "SHELL",
         "print the completion script of bash, zsh or fish (source it, or put it where the shell looks)",
         {},
         "source <(quorva completion bash)",
         Needs::Nothing,
         RunCompletion,
         CheckCompletion},
    };
}

}  // namespace quorva
