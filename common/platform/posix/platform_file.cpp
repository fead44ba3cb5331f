#include "platform_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cerrno>

namespace ns_Zantor {
namespace platform {

FILE* OpenFile(const char* pszPath, const char* pszMode) { return std::fopen(pszPath, pszMode); }
int RenameFile(const char* pszFrom, const char* pszTo) { return std::rename(pszFrom, pszTo) == 0 ? 0 : -1; }
int RemoveFile(const char* pszPath) { return std::remove(pszPath) == 0 ? 0 : -1; }

int MakeFolder(const char* pszPath) {
    if (::mkdir(pszPath, 0777) == 0) return 0;
    if (errno != EEXIST) return -1;
    struct stat st {};
    return (::stat(pszPath, &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}

// Device, inode and size: the only fields asked for (statx with that mask costs less than a
// full stat).
bool PathIdentity(const char* pszPath, FileIdentity& id) {
    struct statx stx {};
    if (::statx(AT_FDCWD, pszPath, 0, STATX_INO | STATX_SIZE, &stx) != 0) return false;
    id.volume = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    id.index = stx.stx_ino;
    id.size = static_cast<int64_t>(stx.stx_size);
    return true;
}

bool StreamIdentity(FILE* pFile, FileIdentity& id) {
    struct stat st {};
    if (::fstat(::fileno(pFile), &st) != 0) return false;
    id.volume = st.st_dev;
    id.index = st.st_ino;
    id.size = st.st_size;
    return true;
}

}  // namespace platform
}  // namespace ns_Zantor
