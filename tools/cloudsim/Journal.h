// One JSON line per request: kept in memory for GET /_sim/journal and appended to a file.
// What is kept is bounded by lines and by bytes; the oldest lines go first.
#ifndef QUORVA_CLOUDSIM_JOURNAL_H
#define QUORVA_CLOUDSIM_JOURNAL_H

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

namespace cloudsim {

struct JournalEntry {
    std::string method;
    std::string path;     // raw path, query left out
    std::string query;    // raw, "" when none (the line holds it redacted)
    std::string command;  // "t" or "st" of an account command
    std::string user;     // the account the request names ("u" of the body, Basic user)
    std::string body;     // the request body as it came (the line holds it redacted)
    int status = 0;       // HTTP status sent (0: none, the connection was cut or left silent)
    int result = -1;      // cloud "result" of the reply (-1: none)
    long long ms = 0;
    std::string fault;  // fault applied, if any
    std::string error;  // why the request was refused, if it was
};

// Which kept lines a reader wants; empty members match everything.
struct JournalFilter {
    std::string method;
    std::string path;  // a path prefix, or a glob (as fault rules match)
    std::string command;
    std::string user;
    long long since = 0;  // the first sequence number wanted (inclusive)
    size_t limit = 1000;  // lines per page
};

// The body as the journal shows it: a JSON body with the value of every secret member
// (passwords, digests, keys, tokens; at any depth, whatever the value) replaced by "***", a
// body that is no JSON as its size only.
std::string RedactBody(const std::string& body);
// The raw query as the journal shows it: the value of each parameter with a secret name
// (percent-decoded, the same names as in bodies) replaced by "***".
std::string RedactQuery(const std::string& query);

class Journal {
public:
    static constexpr size_t kKeepLines = 100000;
    static constexpr size_t kKeepBytes = 32 * 1024 * 1024;
    static constexpr size_t kPageBytes = 4 * 1024 * 1024;

    ~Journal();
    // False with errno's text when the file cannot be opened for appending.
    bool openFile(const std::string& path, std::string& why);
    void add(const JournalEntry& entry);
    // The kept lines the filter matches as a JSON array: at most filter.limit of them and
    // about kPageBytes; `next` is the sequence number to ask from for the rest, 0 when none.
    std::string linesJson(const JournalFilter& filter, long long& next) const;
    size_t count(const JournalFilter& filter) const;
    void clear();
    // The sequence number the next line will take, and the kept lines from `seq` on
    // forgotten (a snapshot's journal position restored; `seq` goes on counting).
    long long nextSeq() const;
    void forgetFrom(long long seq);
    // Waits up to ms for a line numbered `seq` or later; gives the number the next line will
    // take (the live view of the console follows the journal with it).
    long long waitFor(long long seq, int ms) const;

private:
    struct Kept {
        long long seq;
        std::string method, path, command, user;
        std::string line;
        size_t bytes() const { return method.size() + path.size() + command.size() + user.size() + line.size(); }
    };
    static bool Matches(const Kept& k, const JournalFilter& f);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_added;
    std::deque<Kept> m_kept;
    size_t m_bytes = 0;
    long long m_next = 1;  // sequence number of the next line
    std::FILE* m_file = nullptr;
};

}  // namespace cloudsim

#endif
