// The command line on Windows: the console's mode for the hidden prompt, %APPDATA% and
// %LOCALAPPDATA% for the folders, UTF-8 paths and texts converted at the system's edge: the
// arguments and the environment are read as UTF-16, never in the ANSI code page. Files and
// folders take the access the user's own folders give (their inherited ACLs).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <system_error>

#include "system.h"

namespace quorva {
namespace sys {

namespace {

std::string Utf8(const wchar_t* text, int len) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, len, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, len, &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size > 0 ? size : 0, L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
    return out;
}

UINT g_savedOutputCp = 0;

HANDLE OpenConsole(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

void Write(HANDLE out, const std::string& text) {
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE) WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

std::vector<std::string> Start(int argc, char** argv) {
    // UTF-8 on the console until the program ends (the console is the caller's too).
    g_savedOutputCp = GetConsoleOutputCP();
    if (g_savedOutputCp != 0 && g_savedOutputCp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        std::atexit([] { SetConsoleOutputCP(g_savedOutputCp); });
    }
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i], static_cast<int>(wcslen(wide[i]))));
    LocalFree(wide);
    return args;
}

std::optional<std::string> GetEnv(const char* name) {
    const wchar_t* value = _wgetenv(Wide(name).c_str());
    if (value == nullptr) return std::nullopt;
    return Utf8(value, static_cast<int>(wcslen(value)));
}

bool StdinIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<std::string> ReadHidden(const std::string& prompt) {
    HANDLE in = OpenConsole(L"CONIN$");
    DWORD saved = 0;
    if (in == INVALID_HANDLE_VALUE) return std::nullopt;
    if (!GetConsoleMode(in, &saved)) {
        CloseHandle(in);
        return std::nullopt;
    }
    // Echo goes off before the prompt shows, as on a POSIX terminal.
    SetConsoleMode(in, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    HANDLE out = OpenConsole(L"CONOUT$");
    Write(out, prompt);
    std::wstring text;
    wchar_t c;
    DWORD got = 0;
    while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1 && c != L'\n' && c != L'\r') text.push_back(c);
    SetConsoleMode(in, saved);
    Write(out, "\r\n");
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(in);
    return Utf8(text.data(), static_cast<int>(text.size()));
}

bool ReadWholeFile(const std::string& file, std::string& text) {
    std::stringstream ss;
    if (file == "-") {
        _setmode(_fileno(stdin), _O_BINARY);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), stdin)) > 0) ss.write(buf, static_cast<std::streamsize>(n));
        if (std::ferror(stdin)) return false;
    } else {
        std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
        if (!in) return false;
        ss << in.rdbuf();
    }
    text = ss.str();
    return true;
}

void SetEnv(const char* name, const std::string& value) { _wputenv_s(Wide(name).c_str(), Wide(value).c_str()); }

std::string ConfigFolder() {
    std::string dir = GetEnv("APPDATA").value_or("");
    return dir.empty() ? dir : dir + "\\quorva";
}

std::string StateFolder() {
    std::string dir = GetEnv("LOCALAPPDATA").value_or("");
    return dir.empty() ? dir : dir + "\\quorva";
}

const char* ConfigFolderHint() { return "APPDATA"; }

std::string FallbackStateFolder() {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("quorva") : (tmp / "quorva").u8string();
}

bool MakeFolders(const std::string& folder, std::string& why) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::u8path(folder);
    std::filesystem::create_directories(path, ec);
    if (!ec && !std::filesystem::is_directory(path, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) why = ec.message();
    return !ec;
}

// The fallback is %TEMP%\quorva, inside the user's own profile: a reparse point (a link or a
// junction) there is refused all the same.
bool OwnFolder(const std::string& folder, std::string& why) {
    if (!MakeFolders(folder, why)) return false;
    DWORD attributes = GetFileAttributesW(std::filesystem::u8path(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    why = attributes == INVALID_FILE_ATTRIBUTES ? std::system_category().message(GetLastError()) : "it is a link";
    return false;
}

bool WriteReplacing(const std::string& file, const std::function<bool(std::FILE*)>& fill, std::string& why) {
    // CREATE_NEW fails on any name that exists, a planted link included; a fresh name is
    // drawn a few times before giving up.
    std::filesystem::path path = std::filesystem::u8path(file);
    if (path.has_parent_path() && !MakeFolders(path.parent_path().u8string(), why)) return false;
    std::wstring target = path.wstring(), temp;
    std::random_device random;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 16; ++attempt) {
        temp = target + L"." + std::to_wstring(random());
        handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        why = std::system_category().message(GetLastError());
        return false;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY);
    std::FILE* out = fd < 0 ? nullptr : _fdopen(fd, "w");
    bool done = out && fill(out) && std::fflush(out) == 0 && !std::ferror(out);
    if (out) {
        done = std::fclose(out) == 0 && done;
    } else if (fd >= 0) {
        _close(fd);
    } else {
        CloseHandle(handle);
    }
    if (done && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    why = done ? std::system_category().message(GetLastError()) : "the file could not be written";
    DeleteFileW(temp.c_str());
    return false;
}

// Windows writes no crash dump of a process unless the machine was set up to collect them
// (Windows Error Reporting's LocalDumps), and quorva writes none of its own.
void KeepOutOfCoreDumps() {}

const char* ParseIsoFields(const char* text, struct tm* tm) {
    std::istringstream in(text);
    in >> std::get_time(tm, "%Y-%m-%dT%H:%M:%S");
    if (in.fail()) return nullptr;
    if (in.eof()) return text + std::strlen(text);
    return text + static_cast<std::streamoff>(in.tellg());
}

time_t UtcSeconds(struct tm* tm) { return _mkgmtime(tm); }
void UtcFields(time_t secs, struct tm* tm) { gmtime_s(tm, &secs); }

void OnInterrupt(void (*handler)(int)) {
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

}  // namespace sys
}  // namespace quorva
