// Files by UTF-8 path (opening the log and which file a path is: platform_logfile.h).
#ifndef QUORVA_PLATFORM_FILE_H
#define QUORVA_PLATFORM_FILE_H

namespace ns_Zantor {
namespace platform {

int RenameFile(const char* pszFrom, const char* pszTo);  // 0, or -1; replaces the target
int RemoveFile(const char* pszPath);                     // 0, or -1
// One folder (no parents): 0 when it was created or already is a folder, else -1. A folder
// made here is its owner's alone (mode 0700) on Linux and takes its parent's permissions on
// Windows; an existing one is left as it is.
int MakeFolder(const char* pszPath);

}  // namespace platform
}  // namespace ns_Zantor

#endif
