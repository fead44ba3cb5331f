// Linux: statx, renameat2 (link + unlink where the file system lacks it), flock, inotify,
// futex.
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

#include "LogFileOps.h"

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

bool PathId(const char* pszPath, FileId& id) {
    struct statx stx {};
    if (::statx(AT_FDCWD, pszPath, 0, STATX_INO, &stx) != 0) return false;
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

int RenameNoReplace(const char* pszFrom, const char* pszTo) {
    if (::renameat2(AT_FDCWD, pszFrom, AT_FDCWD, pszTo, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return 1;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a second name that cannot replace, then the first goes.
    if (::link(pszFrom, pszTo) == 0) return ::unlink(pszFrom) == 0 ? 0 : -1;
    if (errno == EEXIST) return 1;
    return -1;
}

int LockFile(const char* pszPath) {
    const int fd = ::open(pszPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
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

CFileWatch::~CFileWatch() {
    if (m_iQueue >= 0) ::close(m_iQueue);
}

void CFileWatch::watch(FILE* pFile) {
    stop();
    m_iFile = ::fileno(pFile);
    add();
    // Events of the previous file are of no interest any more.
    changed();
}

void CFileWatch::add() {
    const unsigned uForks = ForkCount();
    if (m_iQueue >= 0 && m_uForks != uForks) {
        // Made by the parent: its events would be shared with it.
        ::close(m_iQueue);
        m_iQueue = -1;
    }
    if (m_iQueue < 0) m_iQueue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_uForks = uForks;
    if (m_iQueue < 0) return;
    // By the descriptor's own name, so the watch is on the file we opened, whatever the
    // path names by now.
    char szSelf[64];
    std::snprintf(szSelf, sizeof(szSelf), "/proc/self/fd/%d", m_iFile);
    m_iWatch = ::inotify_add_watch(m_iQueue, szSelf, IN_MOVE_SELF | IN_ATTRIB | IN_DELETE_SELF);
}

void CFileWatch::stop() {
    if (m_iWatch >= 0 && m_uForks == ForkCount()) ::inotify_rm_watch(m_iQueue, m_iWatch);
    m_iWatch = -1;
    m_iFile = -1;
}

bool CFileWatch::changed() {
    if (m_iQueue < 0) return true;
    if (m_uForks != g_uForks.load(std::memory_order_relaxed)) {
        // A forked child: a queue of its own, and one look at the name.
        m_iWatch = -1;
        add();
        if (m_iWatch >= 0) changed();
        return true;
    }
    bool bChanged = false;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_iQueue, buf, sizeof(buf));
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const auto* pEvent = reinterpret_cast<const struct inotify_event*>(buf + off);
            if (pEvent->wd == m_iWatch || (pEvent->mask & IN_Q_OVERFLOW) != 0) bChanged = true;
            off += static_cast<ssize_t>(sizeof(struct inotify_event) + pEvent->len);
        }
    }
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
