/*
 * Turns each handled request into one numbered JSON line, held in a bounded queue and, once a file
 * is open, appended to disk as well. A line's number is not stored beside it: it is m_first plus
 * the line's position, so code that drops lines from the front must raise m_first by as many. One
 * mutex covers the queue, the number and the file handle.
 */
#include "Journal.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "Json.h"

namespace cloudsim {

namespace {

std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const long long millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

}  // namespace

Journal::~Journal() {
    if (m_file != nullptr) std::fclose(m_file);
}

bool Journal::openFile(const std::string& path, std::string& why) {
    // Opened before the lock is taken and the old handle closed, so a failed open leaves the
    // journal writing to its current file.
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) {
        why = "cannot open journal " + path + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file != nullptr) std::fclose(m_file);
    m_file = f;
    return true;
}

void Journal::add(const JournalEntry& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The number is worked out under the lock, so two threads cannot get the same one. With
    // m_first 1 and three lines held, the new line is 4.
    Obj line;
    line.num("seq", static_cast<double>(m_first + static_cast<long long>(m_lines.size())))
        .str("time", UtcNow())
        .str("method", e.method)
        .str("path", e.path);
    if (!e.query.empty()) line.str("query", e.query);
    if (!e.command.empty()) line.str("command", e.command);
    line.num("status", e.status);
    if (e.result >= 0) {
        line.num("result", e.result);
    } else {
        // No cloud result is written as null, so "result" is present in each line.
        line.item("result", cJSON_CreateNull());
    }
    line.num("ms", static_cast<double>(e.ms));
    if (!e.fault.empty()) line.str("fault", e.fault);
    if (!e.error.empty()) line.str("error", e.error);
    std::string text = PrintJson(line.get());
    if (m_file != nullptr) {
        std::fprintf(m_file, "%s\n", text.c_str());
        // Flushed per line, so the file can be followed live and an abrupt exit does not lose
        // lines left in the buffer.
        std::fflush(m_file);
    }
    m_lines.push_back(std::move(text));
    // The line after the 100000th pushes out number 1, and m_first becomes 2, which is the number
    // of the new front.
    if (m_lines.size() > kKeep) {
        m_lines.pop_front();
        ++m_first;
    }
}

std::string Journal::linesJson(long long since) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out = "[";
    bool first = true;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_first + static_cast<long long>(i) < since) continue;
        if (!first) out += ',';
        out += m_lines[i];
        first = false;
    }
    out += ']';
    return out;
}

void Journal::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Numbering goes on after a clear: m_first 1 with five lines becomes 6, so a client polling
    // with `since` never meets a reused number.
    m_first += static_cast<long long>(m_lines.size());
    m_lines.clear();
}

}  // namespace cloudsim
