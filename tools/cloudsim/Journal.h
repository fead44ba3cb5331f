// One JSON line per request: kept in memory for GET /_sim/journal and appended to a file.
#ifndef QUORVA_CLOUDSIM_JOURNAL_H
#define QUORVA_CLOUDSIM_JOURNAL_H

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

namespace cloudsim {

struct JournalEntry {
    std::string method;
    std::string path;     // raw path, query left out
    std::string query;    // raw, "" when none
    std::string command;  // "t" or "st" of an account command
    int status = 0;       // HTTP status sent (0: none, the connection was cut or left silent)
    int result = -1;      // cloud "result" of the reply (-1: none)
    long long ms = 0;
    std::string fault;  // fault applied, if any
    std::string error;  // why the request was refused, if it was
};

class Journal {
public:
    ~Journal();
    // False with errno's text when the file cannot be opened for appending.
    bool openFile(const std::string& path, std::string& why);
    void add(const JournalEntry& entry);
    // The lines from sequence number `since` on (numbers start at 1), as a JSON array.
    std::string linesJson(long long since) const;
    void clear();

private:
    static constexpr size_t kKeep = 100000;
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
    long long m_first = 1;  // sequence number of m_lines.front()
    std::FILE* m_file = nullptr;
};

}  // namespace cloudsim

#endif
