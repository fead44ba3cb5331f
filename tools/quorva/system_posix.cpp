// The command line on POSIX systems: termios for the hidden prompt, the XDG folders.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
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
