// Files by UTF-8 path, and which file a path or an open stream is.
#ifndef QUORVA_PLATFORM_FILE_H
#define QUORVA_PLATFORM_FILE_H

#include <cstdint>
#include <cstdio>

namespace ns_Zantor {
namespace platform {

// Volume and file number tell files apart: a file replaced under its name has other ones.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    int64_t size = 0;
    bool SameFile(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

FILE* OpenFile(const char* pszPath, const char* pszMode);
int RenameFile(const char* pszFrom, const char* pszTo);  // 0, or -1; replaces the target
int RemoveFile(const char* pszPath);                     // 0, or -1
// One folder (no parents): 0 when it was created or already is a folder, else -1.
int MakeFolder(const char* pszPath);
// False when the path names nothing (or cannot be asked about).
bool PathIdentity(const char* pszPath, FileIdentity& id);
bool StreamIdentity(FILE* pFile, FileIdentity& id);

}  // namespace platform
}  // namespace ns_Zantor

#endif
