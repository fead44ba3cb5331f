// The command line on POSIX systems: termios for the hidden prompt, the XDG folders, files
// and folders only the user may read.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "system.h"

namespace quorva {
namespace sys {

std::vector<std::string> Start(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

std::optional<std::string> ReadHidden(const std::string& prompt) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Echo goes off before the prompt shows, so nothing typed after it is flushed or echoed.
    termios saved{};
    bool restore = tcgetattr(fd, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    (void)!write(fd, prompt.data(), prompt.size());
    std::string text;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n' && c != '\r') text.push_back(c);
    if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
    (void)!write(fd, "\n", 1);
    close(fd);
    return text;
}

bool ReadWholeFile(const std::string& file, std::string& text) {
    std::ifstream in(file == "-" ? "/dev/stdin" : file, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

namespace {

// $VARIABLE/quorva when the variable holds an absolute path, else ~/DEFAULT/quorva.
std::string XdgFolder(const char* variable, const char* underHome) {
    if (const char* dir = std::getenv(variable); dir && *dir == '/') return std::string(dir) + "/quorva";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + underHome + "/quorva";
    return "";
}

}  // namespace

std::string ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }
std::string StateFolder() { return XdgFolder("XDG_STATE_HOME", "/.local/state"); }
const char* ConfigFolderHint() { return "XDG_CONFIG_HOME or HOME"; }
std::string FallbackStateFolder() { return "/tmp/quorva-" + std::to_string(getuid()); }

bool MakeFolders(const std::string& folder, std::string& why) {
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        if (mkdir(folder.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
        if (at == std::string::npos) break;
    }
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) return true;
    why = std::strerror(ENOTDIR);
    return false;
}

bool OwnFolder(const std::string& folder, std::string& why) {
    why.clear();
    struct stat st {};
    if ((mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) || lstat(folder.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Nobody else can rename or empty a folder of ours in a sticky /tmp, so what is checked
    // here stays true for the run.
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (S_ISLNK(st.st_mode)) {
        why = "it is a link";
    } else if (!S_ISDIR(st.st_mode)) {
        why = "it is not a folder";
    } else if (st.st_uid != geteuid()) {
        why = "it belongs to uid " + std::to_string(st.st_uid) + ", not to uid " + std::to_string(geteuid());
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why = std::string("others may write in it (mode ") + mode + ")";
    }
    return why.empty();
}

bool WriteReplacing(const std::string& file, const std::function<bool(std::FILE*)>& fill, std::string& why) {
    // mkostemp makes the file 0600 with O_CREAT | O_EXCL under a name it draws afresh: a name
    // that exists, a planted link included, is never opened.
    if (size_t slash = file.rfind('/'); slash != std::string::npos && slash > 0) {
        if (!MakeFolders(file.substr(0, slash), why)) return false;
    }
    std::string temp = file + ".XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    errno = 0;
    std::FILE* out = fdopen(fd, "w");
    bool done = out && fill(out) && std::fflush(out) == 0 && !std::ferror(out);
    int error = errno ? errno : EIO;
    if ((out ? std::fclose(out) : close(fd)) != 0 && done) {
        error = errno;
        done = false;
    }
    if (done && rename(temp.c_str(), file.c_str()) == 0) return true;
    why = std::strerror(done ? errno : error);
    unlink(temp.c_str());
    return false;
}

void KeepOutOfCoreDumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

const char* ParseIsoFields(const char* text, struct tm* tm) { return strptime(text, "%Y-%m-%dT%H:%M:%S", tm); }
time_t UtcSeconds(struct tm* tm) { return timegm(tm); }
void UtcFields(time_t secs, struct tm* tm) { gmtime_r(&secs, tm); }

void OnInterrupt(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace sys
}  // namespace quorva
