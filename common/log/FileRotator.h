// The open log file and its size-based rotation into numbered archive slots.
// Not thread-safe on its own: every call is made with the log writer lock held.
#ifndef QUORVA_COMMON_FILE_ROTATOR_H
#define QUORVA_COMMON_FILE_ROTATOR_H

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace ns_Zantor {

// Creates one folder (no parents). 0 when it was created or already is a folder, else -1.
int CreateSingleFolder(const std::string& strDir);

class FileRotator {
public:
    // A stat of the path taken before the writer lock, so that the lock is held for the write
    // alone: CheckFile uses it when the file was neither opened nor closed since.
    struct CPathProbe {
        uint64_t llFileGen = 0;
        uint64_t llWritten = 0;
        bool bPresent = false;
        struct stat st {};
    };
    // Splits the path into base and extension and fixes the slot number width; opens nothing.
    FileRotator(int32_t iMaxSize, const std::string& strPath, int32_t iFileNum);
    virtual ~FileRotator();
    FileRotator(const FileRotator&) = delete;
    FileRotator& operator=(const FileRotator&) = delete;

    // Opens the path for appending; true when a file is open.
    bool Open();
    void Close();
    // One formatted line, flushed at once. 0, or -1 for a null message or no open file.
    int Write(int32_t level, const char* pszFile, uint32_t dwLine, const char* pszFunc, const char* pszMsg);

    // A line is formatted by its caller, outside the writer lock, into kLineSize bytes whose
    // first kStampSize are left for the time: the prefix, then the message formatted once
    // (cut to 511 characters), the line cut to 1023 characters with its '\n'. Returns its length.
    static constexpr size_t kLineSize = 1024;
    static constexpr size_t kStampSize = 21;  // "[MM-DD hh:mm:ss.mmm] "
    static size_t FormatLine(char* pszLine, int32_t level, const char* pszFile, uint32_t dwLine,
                             std::string_view strFunc, const char* pszFormat, va_list ap)
        __attribute__((format(printf, 6, 0)));
    // Checks the file, writes the time into the line and the line into the file, flushed at
    // once. 0, or -1 when no file is open.
    int WriteLine(char* pszLine, size_t len, const CPathProbe* pProbe = nullptr);
    // May run without the writer lock, on a copy of the path of path generation PathGen().
    CPathProbe Probe(const char* pszPath) const;
    uint64_t PathGen() const { return m_llPathGen.load(std::memory_order_acquire); }
    // Recreates a file removed under us; rotates one grown past the size limit. Uses the
    // probe when it still describes the open file, else looks at the path itself.
    void CheckFile(const CPathProbe* pProbe = nullptr);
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
    // Opens the path in that mode and remembers which file it is; false when it did not open.
    bool OpenPath(const char* pszMode);
    // Archive name of a slot; false when it does not fit the 255-character limit.
    bool SlotName(int32_t iSlot, char (&szName)[256]) const;

    FILE* m_pFile = nullptr;
    // Device and inode of the open file: the path is checked against them before each line.
    dev_t m_fileDev = 0;
    ino_t m_fileIno = 0;
    // Changed under the writer lock, read by probes without it.
    std::atomic<uint64_t> m_llFileGen{0};  // every open and close
    std::atomic<uint64_t> m_llPathGen{0};  // every SetPath
    std::atomic<uint64_t> m_llWritten{0};  // bytes written through this writer
    int32_t m_iMaxSize;
    std::string m_strDir;  // empty unless set through SetPath
    std::string m_strPath;
    std::string m_strBase;  // path up to its last '.'
    std::string m_strExt;   // from the last '.' on, or empty
    char m_szLine[kLineSize];
    int32_t m_iNextFreeSlot = 0;
    int32_t m_iWrapSlot = 0;
    int32_t m_iFileNum;
    int m_iSlotDigits;  // width of archive slot numbers, fixed when the writer is created
};

}  // namespace ns_Zantor

#endif
