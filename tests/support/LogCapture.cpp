#include "LogCapture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "SystemIds.h"
#include "log.h"

namespace qtest {
namespace {

// One folder per test process, removed when the process exits.
const std::string& processLogDir() {
    static std::string dir;
    static std::once_flag once;
    std::call_once(once, [] {
        dir = MakeTempDir("quorva_log_");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
    });
    return dir;
}

// The tests write a null pointer's "%p" as glibc prints it; other C libraries print zeros.
void SpellNullAsGlibc(std::string& text) {
    static const std::string s_null = [] {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%p", static_cast<void*>(nullptr));
        return std::string(buf);
    }();
    if (s_null == "(nil)") return;
    for (size_t pos = 0; (pos = text.find(s_null, pos)) != std::string::npos; pos += 5)
        text.replace(pos, s_null.size(), "(nil)");
}

std::string readFrom(uint64_t offset) {
    const std::string path = ns_Zantor::LogCurrentPath();
    if (path.empty()) return "";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    in.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(in.tellg());
    in.seekg(static_cast<std::streamoff>(size < offset ? 0 : offset));  // rotated: read the new file
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SpellNullAsGlibc(text);
    return text;
}

}  // namespace

LogCapture::LogCapture(int32_t level) : m_previousLevel(ns_Zantor::LogGetLevel()) {
    ns_Zantor::LogSetDefaultFileName();
    if (ns_Zantor::LogSetDirectory(processLogDir()) != 0) throw std::runtime_error("cannot open the test log");
    ns_Zantor::LogSetWriteFlag(true);
    ns_Zantor::LogSetLevel(level);
    mark();
}

// Only the level is restored; the directory and write flag stay as the constructor set them.
LogCapture::~LogCapture() { ns_Zantor::LogSetLevel(m_previousLevel); }

void LogCapture::mark() {
    std::error_code ec;
    auto size = std::filesystem::file_size(ns_Zantor::LogCurrentPath(), ec);
    // If the size cannot be read, the offset is 0 and the whole file counts as new.
    m_offset = ec ? 0 : static_cast<uint64_t>(size);
}

std::vector<std::string> LogCapture::lines() const {
    const std::string text = readFrom(m_offset);
    std::vector<std::string> out;
    size_t pos = 0;
    // Only text ended by a newline becomes a line, so a half-written last entry is left out until
    // it is complete.
    for (size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
        out.push_back(text.substr(pos, end - pos));
    }
    return out;
}

bool LogCapture::contains(const std::string& text) const { return !find(text).empty(); }

size_t LogCapture::count(const std::string& text) const {
    size_t n = 0;
    for (const auto& line : lines()) {
        if (line.find(text) != std::string::npos) ++n;
    }
    return n;
}

std::string LogCapture::find(const std::string& text) const {
    for (const auto& line : lines()) {
        if (line.find(text) != std::string::npos) return line;
    }
    return "";
}

std::string LogCapture::dir() const { return processLogDir(); }

}  // namespace qtest
