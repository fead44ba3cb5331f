// Files by UTF-8 path (which file a path is: common/log/LogFileOps.h).
#ifndef QUORVA_PLATFORM_FILE_H
#define QUORVA_PLATFORM_FILE_H

#include <cstdio>

namespace ns_Zantor {
namespace platform {

FILE* OpenFile(const char* pszPath, const char* pszMode);
int RenameFile(const char* pszFrom, const char* pszTo);  // 0, or -1; replaces the target
int RemoveFile(const char* pszPath);                     // 0, or -1
// One folder (no parents): 0 when it was created or already is a folder, else -1.
int MakeFolder(const char* pszPath);

}  // namespace platform
}  // namespace ns_Zantor

#endif
