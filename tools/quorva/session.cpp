// Command arguments, record fields, the password sources and the error line.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cli.h"

namespace quorva {

// Gives command handlers checked access to their arguments and options, finds the password, and
// words the errors. Numbers from arguments and from options pass through the same ParseNumber.
// Missing or malformed input is thrown as UsageError, while fail and failText record an error and
// return 1 for the handler to pass on. The password is looked up on first use and then kept in the
// session.
const std::string& Session::arg(size_t index, const char* what) const {
    if (index >= positional.size()) throw UsageError(std::string("missing ") + what);
    return positional[index];
}

// An option that was not given yields nullopt, while one given an empty value yields an empty
// string, so callers can tell the two apart.
std::optional<std::string> Session::get(const char* option) const {
    auto it = values.find(option);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::string Session::get(const char* option, const std::string& fallback) const {
    auto it = values.find(option);
    return it == values.end() ? fallback : it->second;
}

std::string Session::need(const char* option) const {
    auto it = values.find(option);
    if (it == values.end()) throw UsageError(std::string("missing option ") + option);
    return it->second;
}

namespace {

unsigned long long ParseNumber(const char* option, const std::string& text, unsigned long long max) {
    // strtoull would skip leading blanks and accept a sign, turning -1 into a huge value, so only
    // digits may reach it. The empty test is needed because all_of is true for an empty string.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        throw UsageError(std::string(option) + " wants a number, not \"" + text + "\"");
    }
    // strtoull reports overflow through errno but does not clear it on success, so a stale ERANGE
    // would reject a good number.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v > max) throw UsageError(std::string(option) + " is out of range: " + text);
    return v;
}

}  // namespace

unsigned long long Session::argNumber(size_t index, const char* what, unsigned long long max) const {
    return ParseNumber(what, arg(index, what), max);
}

// The fallback is returned as it is, without a check against max.
unsigned long long Session::number(const char* option, unsigned long long fallback, unsigned long long max) const {
    auto v = get(option);
    return v ? ParseNumber(option, *v, max) : fallback;
}

unsigned long long Session::needNumber(const char* option, unsigned long long max) const {
    return ParseNumber(option, need(option), max);
}

// Seconds since the epoch, or a UTC time "2026-12-25T10:00:00Z" (the Z may be left off).
double Session::time(const char* option) const {
    std::string text = need(option);
    char* end = nullptr;
    double secs = std::strtod(text.c_str(), &end);
    // The whole text must be used up: for "2026-12-25T10:00:00Z" strtod stops at the first dash,
    // and the date form below gets its turn. Without the empty test, an empty value would count as
    // 0.
    if (!text.empty() && end && *end == '\0' && secs >= 0) return secs;
    struct tm tm {};
    const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    // Only the end of the text or a single final Z may follow the seconds. timegm reads the fields
    // as UTC, so the local time zone has no influence.
    if (rest && (*rest == '\0' || (rest[0] == 'Z' && rest[1] == '\0'))) return static_cast<double>(timegm(&tm));
    throw UsageError(std::string(option) + " wants seconds since 1970 or a time like 2026-12-25T10:00:00Z, not \"" +
                     text + "\"");
}

// If ReadPassword throws, nothing is stored and the next call looks again.
const std::string& Session::password() {
    if (!m_password) m_password = ReadPassword(opts);
    return *m_password;
}

bool Session::has(const char* flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }

int Session::fail(const char* call) {
    // The code is fetched first, before another library call could replace it.
    unsigned code = QUORVA_GetLastError();
    char line[512];
    std::snprintf(line, sizeof(line), "error: %s (%u): %s", QUORVA_ErrorName(code), code, QUORVA_ErrorText(code));
    lastError = line;
    if (opts.verbose) lastError += std::string(" [") + call + "]";
    out.failure(cmd ? cmd->name : "quorva", code, QUORVA_ErrorName(code), QUORVA_ErrorText(code));
    return 1;
}

int Session::failText(const std::string& text) {
    // There is no library error behind this message, so the failure is reported with code 0 and an
    // empty name.
    lastError = "error: " + text;
    out.failure(cmd ? cmd->name : "quorva", 0, "", text);
    return 1;
}

// The terminating NUL needs a byte too: a field of 8 takes at most 7 characters, and the copy then
// moves 8 bytes. Longer text is refused, not cut.
void CopyField(char* field, size_t size, const std::string& text, const char* what) {
    if (text.size() >= size) {
        throw UsageError(std::string(what) + " is too long (at most " + std::to_string(size - 1) + " characters)");
    }
    std::memcpy(field, text.c_str(), text.size() + 1);
}

namespace {

// Drops the line ending an editor leaves, in either style: "abc\r\n" becomes "abc".
std::string FirstLine(std::string text) {
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

std::string Prompt(const std::string& user) {
    // Opening the terminal directly keeps the prompt working when standard input or output is
    // redirected.
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw UsageError("no password: give --password-file F or QUORVA_PASSWORD, or run on a terminal");
    }
    // Echo goes off before the prompt shows, so nothing typed after it is flushed or echoed.
    termios saved{};
    // If the settings cannot be read, they are neither changed nor restored, and the prompt still
    // runs.
    bool restore = tcgetattr(fd, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string prompt = "Password for " + (user.empty() ? std::string("the account") : user) + ": ";
    (void)!write(fd, prompt.data(), prompt.size());
    std::string text;
    // End of input or a read error also ends the loop, and whatever was typed so far is returned.
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n' && c != '\r') text.push_back(c);
    if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
    (void)!write(fd, "\n", 1);
    close(fd);
    return text;
}

}  // namespace

// The password file wins over the environment variable, and the terminal is asked last. A variable
// that is set but empty still counts as an answer, so no prompt follows. Only the file's text is
// cut to its first line.
std::string ReadPassword(const Options& opts) {
    if (!opts.passwordFile.empty()) {
        std::ifstream in(opts.passwordFile == "-" ? "/dev/stdin" : opts.passwordFile, std::ios::binary);
        if (!in) throw UsageError("cannot read the password file " + opts.passwordFile);
        std::stringstream ss;
        ss << in.rdbuf();
        return FirstLine(ss.str());
    }
    if (const char* env = std::getenv("QUORVA_PASSWORD")) return env;
    return Prompt(opts.user);
}

}  // namespace quorva
