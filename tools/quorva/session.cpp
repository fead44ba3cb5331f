// Command arguments, record fields, the password sources and the error line.
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli.h"
#include "system.h"

namespace quorva {

// Gives commands typed access to their arguments and options, finds the password, and turns
// failures into an error line and, in JSON mode, an error document. Missing or malformed input
// throws UsageError, while a failed library call goes through Session::fail, which sets lastError
// and returns 1 as the command's result. To explain transfer failures, fail reads the log lines
// written since logMark. The password is read on first use and then kept in the session.
const std::string& Session::arg(size_t index, const char* what) const {
    if (index >= positional.size()) throw UsageError(std::string("missing ") + what);
    return positional[index];
}

// An option given with an empty value returns an empty string, which differs from nullopt for an
// option not given.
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

// Accepts decimal digits only and throws UsageError for anything else or for a value above max.
// With max 64, "64" passes and "65" does not.
unsigned long long ParseNumber(const char* option, const std::string& text, unsigned long long max) {
    // all_of is true for an empty string, hence the separate test. Checking digits first matters
    // because strtoull would skip leading spaces and take a sign, turning "-1" into a huge value.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        throw UsageError(std::string(option) + " wants a number, not \"" + Printable(text) + "\"");
    }
    // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v > max) {
        throw UsageError(std::string(option) + " is out of range (at most " + std::to_string(max) + "): " + text);
    }
    return v;
}

unsigned long long Session::argNumber(size_t index, const char* what, unsigned long long max) const {
    return ParseNumber(what, arg(index, what), max);
}

// max applies only to a value the user gave; the fallback is returned unchecked.
unsigned long long Session::number(const char* option, unsigned long long fallback, unsigned long long max) const {
    auto v = get(option);
    return v ? ParseNumber(option, *v, max) : fallback;
}

unsigned long long Session::needNumber(const char* option, unsigned long long max) const {
    return ParseNumber(option, need(option), max);
}

// Seconds since the epoch, or a UTC time "2026-12-25T10:00:00Z" (the Z may be left off).
double ParseTime(const char* option, const std::string& text) {
    char* end = nullptr;
    double secs = std::strtod(text.c_str(), &end);
    // The number counts only if it takes up the whole text. For "2026-12-25T10:00:00Z" strtod
    // stops at the first "-", so the ISO form is tried; a bare "2026" means 2026 seconds after the
    // epoch. NaN fails the comparison.
    if (!text.empty() && end && *end == '\0' && secs >= 0) return secs;
    struct tm tm {};
    const char* rest = sys::ParseIsoFields(text.c_str(), &tm);
    // rest points to what follows the parsed fields, where nothing or a single final Z is
    // accepted.
    if (rest && (*rest == '\0' || (rest[0] == 'Z' && rest[1] == '\0'))) {
        // -1 is the conversion's failure: past what this build's time_t holds.
        const time_t secs = sys::UtcSeconds(&tm);
        if (secs != static_cast<time_t>(-1)) return static_cast<double>(secs);
    }
    throw UsageError(std::string(option) + " wants seconds since 1970 or a time like 2026-12-25T10:00:00Z, not \"" +
                     Printable(text) + "\"");
}

double Session::time(const char* option) const { return ParseTime(option, need(option)); }

// Core dumps are dealt with before the password enters memory, so keep that order. Later calls
// return the stored value, so the user is prompted at most once per session.
const std::string& Session::password() {
    if (!m_password) {
        sys::KeepOutOfCoreDumps();
        m_password = ReadPassword(opts);
    }
    return *m_password;
}

bool Session::has(const char* flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }

namespace {

// What a transfer error code in the library's log means, said of the server asked.
std::string TransferProblem(int curlCode) {
    switch (curlCode) {
        case CURLE_COULDNT_CONNECT:
            return "refused the connection";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "names a host that could not be resolved";
        case CURLE_OPERATION_TIMEDOUT:
            return "did not answer in time";
        case CURLE_SSL_CONNECT_ERROR:
            return "did not complete a TLS handshake (is it a plain http:// server?)";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return "has a certificate that is not trusted here (see --ca-file)";
        case CURLE_GOT_NOTHING:
            return "closed the connection without a reply";
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return "broke the connection";
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return "is not an address the library can use";
        default:
            return std::string("failed: ") + curl_easy_strerror(static_cast<CURLcode>(curlCode));
    }
}

// Whether libcurl's reason for a failed verification is the host name check: the CA was
// trusted, the certificate is for other names (OpenSSL: "... target host name", Schannel:
// "... connection hostname").
bool NamesOtherHost(const std::string& reason) {
    return reason.find("host name") != std::string::npos || reason.find("hostname") != std::string::npos;
}

// The reason the library's log gives for the failure of the current command, if any.
std::string LoggedProblem(const Session& s) {
    if (s.logFile.empty()) return "";
    static const char kTransfer[] = "curl perform fail. retcode : ";
    static const char kReason[] = "curl perform fail reason : ";
    static const char kLarge[] = "Reply too large";
    std::string found;
    int code = 0;
    for (const std::string& line : LogLinesSince(s.logFile, s.logMark)) {
        if (size_t at = line.find(kTransfer); at != std::string::npos) {
            // Reads the number right after the marker; sizeof counts the terminating zero, hence
            // the minus one. "retcode : 7" gives CURLE_COULDNT_CONNECT.
            code = std::atoi(line.c_str() + at + sizeof(kTransfer) - 1);
            found = s.server + " " + TransferProblem(code);
            if (code == CURLE_OPERATION_TIMEDOUT && s.server.rfind("https://", 0) == 0) {
                found += " (a plain http:// server never answers the TLS handshake of https://)";
            }
        } else if (size_t from = line.find(kReason);
                   from != std::string::npos && code == CURLE_PEER_FAILED_VERIFICATION &&
                   NamesOtherHost(line.substr(from, line.find(", url : ", from) - from))) {
            found = s.server +
                    " has a certificate for other names than the address's host (Windows checks DNS names only, "
                    "not IP addresses)";
        } else if (line.find(kLarge) != std::string::npos) {
            found = s.server + " sent a reply larger than the library takes";
        }
    }
    return found;
}

}  // namespace

int Session::fail(const char* call, const std::string& what,
                  std::initializer_list<std::pair<unsigned, std::string>> known) {
    // The error code is fetched before any other work, so that a later library call cannot change
    // it.
    unsigned code = QUORVA_GetLastError();
    std::string text = QUORVA_ErrorText(code);
    // A meaning the command knows for the code says it all; else what was asked, and the reason
    // the library's log gives.
    std::string detail;
    for (const auto& k : known) {
        // An entry with empty text is ignored, and the general wording below is used.
        if (k.first == code && !k.second.empty()) detail = ": " + k.second;
    }
    if (detail.empty()) {
        if (!what.empty()) detail = ": " + what;
        if (std::string why = LoggedProblem(*this); !why.empty()) detail += ": " + why;
    }
    // The detail may hold user arguments and log text, so control characters are escaped before it
    // reaches the terminal.
    detail = Printable(detail);
    // Drops the final period so that the detail can follow: "No data." becomes "No data: ...".
    if (!detail.empty() && !text.empty() && text.back() == '.') text.pop_back();
    lastError = "error: " + std::string(QUORVA_ErrorName(code)) + " (" + std::to_string(code) + "): " + text + detail;
    // The call name is added to the error line only; the JSON text stays the same with or without
    // verbose.
    if (opts.verbose) lastError += std::string(" [") + call + "]";
    out.failure(cmd ? cmd->name : "quorva", code, QUORVA_ErrorName(code), text + detail);
    return 1;
}

bool Session::logSays(const char* text) const {
    if (logFile.empty()) return false;
    for (const std::string& line : LogLinesSince(logFile, logMark)) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// Reports a partly refused batch, such as "1 of 3 refused". It sets only lastError, because the
// caller has already printed the rows with ok set to false. Zero refusals return 0.
int Session::refused(size_t count, size_t of) {
    if (count == 0) return 0;
    lastError = "error: " + std::to_string(count) + " of " + std::to_string(of) + " refused (see the result column)";
    return 1;
}

int Session::failText(const std::string& text) {
    lastError = "error: " + text;
    // Code 0 and an empty name tell a script that the message comes from this tool and not from a
    // library error.
    out.failure(cmd ? cmd->name : "quorva", 0, "", text);
    return 1;
}

// size includes the terminating zero, so a field of 64 takes up to 63 bytes. Longer text throws
// instead of being cut, since a shortened name could mean another device or account.
void CopyField(char* field, size_t size, const std::string& text, const char* what) {
    if (text.size() >= size) {
        throw UsageError(std::string(what) + " is too long (at most " + std::to_string(size - 1) + " characters)");
    }
    std::memcpy(field, text.c_str(), text.size() + 1);
}

namespace {

// Cuts at the first CR or LF, so a file holding "secret" and a Windows line end yields just
// "secret".
std::string FirstLine(std::string text) {
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

std::string Prompt(const std::string& user) {
    std::optional<std::string> text =
        sys::ReadHidden("Password for " + (user.empty() ? std::string("the account") : user) + ": ");
    // No value from ReadHidden becomes a usage error that names the other ways to give a password.
    if (!text) throw UsageError("no password: give --password-file F or QUORVA_PASSWORD, or run on a terminal");
    return *text;
}

}  // namespace

namespace {

std::string ReadPasswordFile(const std::string& file) {
    std::string text;
    if (!sys::ReadWholeFile(file, text)) {
        throw UsageError("cannot read the password file " + file + ": " + std::strerror(errno));
    }
    return FirstLine(text);
}

}  // namespace

// The first source present wins: the password file option, QUORVA_PASSWORD, the profile's password
// file, then the prompt. A file that is named but cannot be read throws and does not fall through
// to the next source. The variable's value is used whole, while files are cut to their first line.
std::string ReadPassword(const Options& opts) {
    if (!opts.passwordFile.empty()) return ReadPasswordFile(opts.passwordFile);
    if (std::optional<std::string> env = sys::GetEnv("QUORVA_PASSWORD")) return *env;
    if (!opts.profilePasswordFile.empty()) return ReadPasswordFile(opts.profilePasswordFile);
    return Prompt(opts.user);
}

}  // namespace quorva
