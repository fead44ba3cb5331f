// What the command line needs of the operating system, in one small seam: the build compiles
// system_posix.cpp or system_windows.cpp (CMakeLists.txt picks the file). The command files
// include only this header.
#ifndef QUORVA_CLI_SYSTEM_H
#define QUORVA_CLI_SYSTEM_H

#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorva {
namespace sys {

// Sets the process up and returns the command line's arguments after the program's name, in
// UTF-8. Windows: read as UTF-16 (not in the ANSI code page), and the console shows UTF-8.
std::vector<std::string> Start(int argc, char** argv);

// An environment variable in UTF-8 (Windows: read as UTF-16); nothing when it is not set.
std::optional<std::string> GetEnv(const char* name);

// Whether stdin is a terminal (the shell then shows its prompt and edits lines).
bool StdinIsTerminal();

// Asks on the terminal with echo off and reads one line; nothing when there is no terminal.
std::optional<std::string> ReadHidden(const std::string& prompt);

// All of a file's bytes, "-" being stdin; false (errno set) when it cannot be read.
bool ReadWholeFile(const std::string& file, std::string& text);

// For this process and the library it loads (Windows: as UTF-16, as both read it).
void SetEnv(const char* name, const std::string& value);

// The folder of quorva's profiles and the one of its state (log, history); empty when the
// environment names none. ConfigFolderHint says which variables name the first.
std::string ConfigFolder();
std::string StateFolder();
const char* ConfigFolderHint();
// Where the log goes when StateFolder() is empty.
std::string FallbackStateFolder();

// Makes folder and the parents it lacks, each one only this user may enter (0700); false, and
// why, when it cannot.
bool MakeFolders(const std::string& folder, std::string& why);
// Makes a folder the tool picked in a place others share (FallbackStateFolder) when missing,
// and tells whether it is this user's alone: false, and why, when it is a link, another user's,
// or others may write in it.
bool OwnFolder(const std::string& folder, std::string& why);
// Writes file whole, its folder made as MakeFolders does when missing: fill writes to a new
// file beside it that only this user can read (0600, made under a fresh name, never through a
// link), which then takes file's place. False, and why, when a step fails; file is then as it
// was.
bool WriteReplacing(const std::string& file, const std::function<bool(std::FILE*)>& fill, std::string& why);

// Keeps the process's memory out of core dumps from here on; called before it holds a password.
void KeepOutOfCoreDumps();

// "YYYY-MM-DDTHH:MM:SS" read into tm: the rest of the text, or null when it does not match.
const char* ParseIsoFields(const char* text, struct tm* tm);
// UTC both ways; -1 when the fields are past what time_t holds.
time_t UtcSeconds(struct tm* tm);
void UtcFields(time_t secs, struct tm* tm);

// Calls handler on an interrupt (Ctrl-C) or a termination request.
void OnInterrupt(void (*handler)(int));

}  // namespace sys
}  // namespace quorva

#endif
