// The open log file and its size-based rotation into numbered archive slots.
// Not thread-safe on its own: every call is made with the log writer lock held.
#ifndef QUORVA_COMMON_FILE_ROTATOR_H
#define QUORVA_COMMON_FILE_ROTATOR_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace ns_Zantor {

// Creates one folder (no parents). 0 when it was created or already is a folder, else -1.
int CreateSingleFolder(const std::string& strDir);

class FileRotator {
public:
    // Splits the path into base and extension and builds the slot name format; opens nothing.
    FileRotator(int32_t iMaxSize, const std::string& strPath, int32_t iFileNum);
    virtual ~FileRotator();
    FileRotator(const FileRotator&) = delete;
    FileRotator& operator=(const FileRotator&) = delete;

    // Opens the path for appending; true when a file is open.
    bool Open();
    void Close();
    // One formatted line, flushed at once. 0, or -1 for a null message or no open file.
    int Write(int32_t level, const char* pszFile, uint32_t dwLine, const char* pszFunc, const char* pszMsg);
    // Recreates a file removed under us; rotates one grown past the size limit.
    void CheckFile();
    // Moves the (closed) current file into the next archive slot; false when it stayed (its
    // archive name would not fit 255 characters, or the rename failed).
    bool Rotate();
    // New path and folder; the slot counters keep their values.
    void SetPath(const std::string& strPath, const std::string& strDir);
    bool SetMaxSize(int32_t iMaxSize);
    bool SetFileNum(int32_t iFileNum);

    const std::string& GetPath() const { return m_strPath; }
    bool IsOpen() const { return m_pFile != nullptr; }

private:
    void SplitPath();
    // Archive name of a slot; false when it does not fit the 255-character limit.
    bool SlotName(int32_t iSlot, char (&szName)[256]) const;

    FILE* m_pFile = nullptr;
    int32_t m_iMaxSize;
    std::string m_strDir;   // empty unless set through SetPath
    std::string m_strPath;
    std::string m_strBase;  // path up to its last '.'
    std::string m_strExt;   // from the last '.' on, or empty
    char m_szLine[1024];
    int32_t m_iNextFreeSlot = 0;
    int32_t m_iWrapSlot = 0;
    int32_t m_iFileNum;
    char m_szSlotFormat[64];
};

}  // namespace ns_Zantor

#endif
