// Profiles: named sets of the options a user gives every time, in one small file
// ($XDG_CONFIG_HOME/quorva/config, else ~/.config/quorva/config):
//   [default]
//   cloud = http://127.0.0.1:8080
//   user = alice
// A password is never kept there; a password file may be named.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "system.h"

namespace quorva {
namespace {

const char* const kKeys[] = {"cloud", "user", "password-file", "ca-file"};

struct Entry {
    std::string profile, key, value;
};

std::string ConfigFile() {
    std::string folder = sys::ConfigFolder();
    return folder.empty() ? folder : folder + "/config";
}

std::string Trim(const std::string& text) {
    size_t from = text.find_first_not_of(" \t\r");
    if (from == std::string::npos) return "";
    return text.substr(from, text.find_last_not_of(" \t\r") - from + 1);
}

bool KnownKey(const std::string& key) { return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys); }

std::vector<Entry> ReadConfig(const std::string& file) {
    std::vector<Entry> entries;
    std::ifstream in(std::filesystem::u8path(file));
    std::string line, profile = "default";
    for (unsigned number = 1; std::getline(in, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            profile = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        size_t eq = line.find('=');
        std::string key = Trim(line.substr(0, eq));
        if (eq == std::string::npos || !KnownKey(key)) {
            std::fprintf(
                stderr, "quorva: warning: %s:%u: not a setting (%s); left out\n", file.c_str(), number,
                key == "password" ? "a password is never read from here" : "keys: cloud, user, password-file, ca-file");
            continue;
        }
        entries.push_back({profile, key, Trim(line.substr(eq + 1))});
    }
    return entries;
}

void WriteConfig(const std::string& file, const std::vector<Entry>& entries) {
    std::string text = "# quorva profiles (quorva config set KEY VALUE); never a password\n";
    std::vector<std::string> profiles;
    for (const Entry& e : entries) {
        if (std::find(profiles.begin(), profiles.end(), e.profile) == profiles.end()) profiles.push_back(e.profile);
    }
    for (const std::string& p : profiles) {
        text += "[" + p + "]\n";
        for (const Entry& e : entries) {
            if (e.profile == p) text += e.key + " = " + e.value + "\n";
        }
    }
    std::string why;
    if (!sys::WriteReplacing(
            file, [&](std::FILE* out) { return std::fwrite(text.data(), 1, text.size(), out) == text.size(); }, why)) {
        throw std::runtime_error("cannot write " + file + ": " + why);
    }
}

std::string ProfileOf(const Session& s) { return s.opts.profile.empty() ? "default" : s.opts.profile; }

void CheckKey(Session& s) {
    const std::string& key = s.positional[0];
    if (key == "password") {
        throw UsageError("a password is never stored in a profile; set password-file to a file only you can read");
    }
    if (!KnownKey(key)) throw UsageError("no setting \"" + Printable(key) + "\" (cloud, user, password-file, ca-file)");
    if (key == "password-file" && s.positional.size() > 1 && s.positional[1] == "-") {
        throw UsageError("a profile's password file cannot be stdin");
    }
}

int RunSet(Session& s) {
    std::string file = ConfigFile();
    if (file.empty()) return s.failText(std::string("no folder for the profiles: set ") + sys::ConfigFolderHint());
    std::vector<Entry> entries = ReadConfig(file);
    std::string profile = ProfileOf(s), key = s.positional[0], value = s.positional[1];
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.profile == profile && e.key == key; });
    if (it != entries.end()) {
        it->value = value;
    } else {
        entries.push_back({profile, key, value});
    }
    WriteConfig(file, entries);
    s.out.done(s.cmd->name, "profile " + profile + ": " + key + " = " + value,
               Record().text("profile", profile).text("key", key).text("value", value));
    return 0;
}

int RunGet(Session& s) {
    std::string profile = ProfileOf(s), key = s.positional[0];
    for (const Entry& e : ReadConfig(ConfigFile())) {
        if (e.profile == profile && e.key == key) {
            s.out.done(s.cmd->name, e.value, Record().text("profile", profile).text("key", key).text("value", e.value));
            return 0;
        }
    }
    return s.failText(key + " is not set in profile " + profile);
}

int RunList(Session& s) {
    std::vector<Record> rows;
    for (const Entry& e : ReadConfig(ConfigFile())) {
        rows.push_back(Record().text("profile", e.profile).text("key", e.key).text("value", e.value));
    }
    s.out.list(s.cmd->name, rows);
    return 0;
}

}  // namespace

void ApplyProfile(Options& opts, bool strict) {
    std::string file = ConfigFile();
    std::error_code ec;
    if (file.empty() || !std::filesystem::exists(file, ec)) {
        if (strict && !opts.profile.empty() && opts.profile != "default") {
            throw UsageError("no profile " + opts.profile + ": " +
                             (file.empty() ? "no config file" : file + " does not exist"));
        }
        return;
    }
    std::string profile = opts.profile.empty() ? "default" : opts.profile;
    bool found = false;
    for (const Entry& e : ReadConfig(file)) {
        if (e.profile != profile) continue;
        found = true;
        std::string* into = e.key == "cloud"           ? &opts.cloud
                            : e.key == "user"          ? &opts.user
                            : e.key == "ca-file"       ? &opts.caFile
                            : e.key == "password-file" ? &opts.profilePasswordFile
                                                       : nullptr;
        if (into && into->empty()) *into = e.value;
    }
    if (strict && !found && profile != "default") throw UsageError("no profile " + profile + " in " + file);
}

std::vector<Command> ConfigCommands() {
    return {
        {"config set",
         "KEY VALUE",
         "keep a setting in the profile (cloud, user, password-file, ca-file)",
         {},
         "quorva --profile lab config set cloud http://127.0.0.1:8080",
         Needs::Nothing,
         RunSet,
         CheckKey},
        {"config get",
         "KEY",
         "show a setting of the profile",
         {},
         "quorva config get user",
         Needs::Nothing,
         RunGet,
         CheckKey},
        {"config list", "", "list the settings of every profile", {}, "quorva config list", Needs::Nothing, RunList},
    };
}

}  // namespace quorva
