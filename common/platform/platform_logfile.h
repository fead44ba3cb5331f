// The operating-system calls of the log writer that have no portable form: the open that
// follows no link, file identity, the append position, a rename that never replaces, a lock
// shared between processes, a watch on the open file, and the wait word behind the writer lock.
#ifndef QUORVA_PLATFORM_LOGFILE_H
#define QUORVA_PLATFORM_LOGFILE_H

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace ns_Zantor {
namespace logfile {

// Which file a name or an open stream is.
struct FileId {
    uint64_t llDev = 0;
    uint64_t llIno = 0;
    bool operator==(const FileId& other) const { return llDev == other.llDev && llIno == other.llIno; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

// Opens the file at the path for appending, never emptied; made with mode 0600 (owner only)
// when missing, an existing file keeps its mode. A symbolic link under the name (on Windows
// any reparse point), dangling or not, or anything but a plain file is not opened: nullptr,
// as for a folder that cannot be written. Not inherited by child programs.
FILE* OpenAppend(const char* pszPath);

// What is under the name itself, a link not followed; false when there is nothing.
bool PathId(const char* pszPath, FileId& id);
// The file behind an open stream; false when it cannot be asked.
bool StreamId(FILE* pFile, FileId& id);
// The size of an open file, that is where its next appended line lands; -1 on failure.
int64_t EndPosition(FILE* pFile);

// Moves pszFrom to pszTo unless something already has that name. 0 when moved, 1 when the
// name is taken (nothing moved), -1 on any other failure.
int RenameNoReplace(const char* pszFrom, const char* pszTo);

// An exclusive advisory lock on the lock file at the path (made 0600 when missing, a link
// under the name never followed), held by this process until UnlockFile; every process
// writing the folder takes the same one. Returns the lock, or -1 when it could not be taken
// (the caller goes on without it).
int LockFile(const char* pszPath);
void UnlockFile(int iLock);

// Tells whether the open file was moved, unlinked or had its attributes changed since the
// last look, without a look at its name. Inactive when the system cannot watch files: the
// caller then looks at the name before each line. All but poll() are called under the
// owner's lock.
class CFileWatch {
public:
    CFileWatch() = default;
    ~CFileWatch();
    CFileWatch(const CFileWatch&) = delete;
    CFileWatch& operator=(const CFileWatch&) = delete;

    // Watches the file behind the stream from now on (a previous watch ends).
    void watch(FILE* pFile);
    void stop();
    bool active() const { return m_iWatch >= 0; }
    // True when an event came (or events were lost) since the last call: what poll() found,
    // and unless bPolled, what the queue holds now. Any event counts, a spurious one only
    // costs the caller a look at the name.
    bool changed(bool bPolled);
    // Without the owner's lock, beside other threads: takes the queued events for the next
    // changed(), so that the lock is not held for the look.
    void poll();

private:
    void add();

    // The queue and the file are the Linux watch's (a build without one leaves them unused).
    [[maybe_unused]] std::atomic<int> m_iQueue{-1};
    // Forks seen when the queue was made: a forked child's queue is its parent's until
    // changed() makes its own; poll() leaves it alone until then.
    [[maybe_unused]] std::atomic<unsigned> m_uForks{0};
    [[maybe_unused]] std::atomic<bool> m_bPending{false};
    int m_iWatch = -1;
    [[maybe_unused]] int m_iFile = -1;  // descriptor of the watched file
};

// The futex-style wait behind the writer lock: sleeps while the word holds iExpected, and
// wakes one sleeper. Within one process.
void WaitWord(std::atomic<int>& word, int iExpected);
void WakeOne(std::atomic<int>& word);

}  // namespace logfile
}  // namespace ns_Zantor

#endif
