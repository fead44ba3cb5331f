#include "platform_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>

namespace ns_Zantor {
namespace platform {

int RenameFile(const char* pszFrom, const char* pszTo) { return std::rename(pszFrom, pszTo) == 0 ? 0 : -1; }
int RemoveFile(const char* pszPath) { return std::remove(pszPath) == 0 ? 0 : -1; }

int MakeFolder(const char* pszPath) {
    if (::mkdir(pszPath, 0700) == 0) return 0;
    if (errno != EEXIST) return -1;
    struct stat st {};
    return (::stat(pszPath, &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}

}  // namespace platform
}  // namespace ns_Zantor
