// Linux: open with O_NOFOLLOW, statx, renameat2 (linkat + unlink where the file system lacks
// it), flock, inotify, futex.
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform_logfile.h"

namespace ns_Zantor {
namespace logfile {
namespace {

// Children made since the start; a forked child shares its parent's watch queue.
std::atomic<unsigned> g_uForks{0};

unsigned ForkCount() {
    static const int s_iAtFork = pthread_atfork(nullptr, nullptr, [] { g_uForks.fetch_add(1); });
    (void)s_iAtFork;
    return g_uForks.load(std::memory_order_relaxed);
}

}  // namespace

FILE* OpenAppend(const char* pszPath) {
    // Without blocking for the open only: a FIFO under the name must not hold the caller.
    const int fd = ::open(pszPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    FILE* pFile = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_SETFL, O_APPEND) == 0) pFile = ::fdopen(fd, "a");
    if (pFile == nullptr) ::close(fd);
    return pFile;
}

bool PathId(const char* pszPath, FileId& id) {
    struct statx stx {};
    if (::statx(AT_FDCWD, pszPath, AT_SYMLINK_NOFOLLOW, STATX_INO, &stx) != 0) return false;
    id.llDev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    id.llIno = stx.stx_ino;
    return true;
}

bool StreamId(FILE* pFile, FileId& id) {
    struct stat st {};
    if (::fstat(::fileno(pFile), &st) != 0) return false;
    id.llDev = st.st_dev;
    id.llIno = st.st_ino;
    return true;
}

int64_t EndPosition(FILE* pFile) {
    // The stream appends, so moving its descriptor to the end changes nothing it writes.
    return static_cast<int64_t>(::lseek(::fileno(pFile), 0, SEEK_END));
}

// Both ways act on the names themselves: a link under either name is moved or found taken,
// never followed.
int RenameNoReplace(const char* pszFrom, const char* pszTo) {
    if (::renameat2(AT_FDCWD, pszFrom, AT_FDCWD, pszTo, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return 1;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a second name that cannot replace, then the first goes.
    if (::linkat(AT_FDCWD, pszFrom, AT_FDCWD, pszTo, 0) == 0) return ::unlink(pszFrom) == 0 ? 0 : -1;
    if (errno == EEXIST) return 1;
    return -1;
}

int LockFile(const char* pszPath) {
    const int fd = ::open(pszPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

void UnlockFile(int iLock) {
    if (iLock >= 0) ::close(iLock);  // closing the only descriptor ends the lock
}

namespace {

// Empties the queue; true when it held any event.
bool Drain(int iQueue) {
    bool bAny = false;
    alignas(struct inotify_event) char buf[4096];
    while (::read(iQueue, buf, sizeof(buf)) > 0) bAny = true;
    return bAny;
}

}  // namespace

CFileWatch::~CFileWatch() {
    const int iQueue = m_iQueue.load();
    if (iQueue >= 0) ::close(iQueue);
}

void CFileWatch::watch(FILE* pFile) {
    stop();
    m_iFile = ::fileno(pFile);
    add();
    // Events of the previous file are of no interest any more.
    const int iQueue = m_iQueue.load(std::memory_order_relaxed);
    if (iQueue >= 0) Drain(iQueue);
    m_bPending.store(false, std::memory_order_relaxed);
}

void CFileWatch::add() {
    const unsigned uForks = ForkCount();
    int iQueue = m_iQueue.load(std::memory_order_relaxed);
    if (iQueue >= 0 && m_uForks.load(std::memory_order_relaxed) != uForks) {
        // Made by the parent: its events would be shared with it.
        ::close(iQueue);
        iQueue = -1;
    }
    if (iQueue < 0) iQueue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_iQueue.store(iQueue, std::memory_order_relaxed);
    m_uForks.store(uForks, std::memory_order_release);
    if (iQueue < 0) return;
    // By the descriptor's own name, so the watch is on the file we opened, whatever the
    // path names by now.
    char szSelf[64];
    std::snprintf(szSelf, sizeof(szSelf), "/proc/self/fd/%d", m_iFile);
    m_iWatch = ::inotify_add_watch(iQueue, szSelf, IN_MOVE_SELF | IN_ATTRIB | IN_DELETE_SELF);
}

void CFileWatch::stop() {
    if (m_iWatch >= 0 && m_uForks.load(std::memory_order_relaxed) == ForkCount())
        ::inotify_rm_watch(m_iQueue.load(std::memory_order_relaxed), m_iWatch);
    m_iWatch = -1;
    m_iFile = -1;
}

void CFileWatch::poll() {
    if (m_uForks.load(std::memory_order_acquire) != g_uForks.load(std::memory_order_relaxed)) return;
    const int iQueue = m_iQueue.load(std::memory_order_relaxed);
    if (iQueue >= 0 && Drain(iQueue)) m_bPending.store(true, std::memory_order_release);
}

bool CFileWatch::changed(bool bPolled) {
    if (m_iQueue.load(std::memory_order_relaxed) < 0) return true;
    if (m_uForks.load(std::memory_order_relaxed) != g_uForks.load(std::memory_order_relaxed)) {
        // A forked child: a queue of its own, and one look at the name.
        m_iWatch = -1;
        add();
        return true;
    }
    bool bChanged = m_bPending.exchange(false, std::memory_order_acq_rel);
    if (!bPolled && Drain(m_iQueue.load(std::memory_order_relaxed))) bChanged = true;
    return bChanged;
}

void WaitWord(std::atomic<int>& word, int iExpected) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, iExpected, nullptr, nullptr, 0);
}

void WakeOne(std::atomic<int>& word) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace logfile
}  // namespace ns_Zantor
