// The open log file and its size-based rotation into numbered archive slots.
// Not thread-safe on its own: every call is made with the log writer lock held.
#ifndef QUORVA_COMMON_FILE_ROTATOR_H
#define QUORVA_COMMON_FILE_ROTATOR_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform_format.h"

#include "platform_logfile.h"

namespace ns_Zantor {

// Creates one folder (no parents). 0 when it was created or already is a folder, else -1.
int CreateSingleFolder(const std::string& strDir);

class FileRotator {
public:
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
                             std::string_view strFunc, const char* pszFormat, va_list ap) QUORVA_PRINTF_FORMAT(6, 0);
    // Checks the file, writes the time into the line and the line into the file, flushed at
    // once. 0, or -1 when no file is open.
    // bPolled: Poll() ran on this thread since its last line.
    int WriteLine(char* pszLine, size_t len, bool bPolled = false);
    // May run without the writer lock, beside other threads: takes what the watch on the
    // open file saw for the next check, so the writer lock is not held for that look.
    void Poll() { m_watch.poll(); }
    // Recreates a file removed under us, follows a file another process put under the name,
    // and rotates one grown past the size limit. The name is looked at only when the watch
    // on the open file saw it moved or unlinked (on every line without a watch).
    void CheckFile(bool bPolled = false);
    // Moves the (closed) current file into the first free archive slot from the next free
    // one, with a rename that never replaces, so processes sharing the folder never take the
    // same slot; false when it stayed (its archive name would not fit 255 characters, or the
    // rename failed). Called with the folder's lock held (RotateShared).
    bool Rotate();
    // New path and folder; the slot counters keep their values.
    void SetPath(const std::string& strPath, const std::string& strDir);
    bool SetMaxSize(int32_t iMaxSize);
    bool SetFileNum(int32_t iFileNum);

    const std::string& GetPath() const { return m_strPath; }
    bool IsOpen() const { return m_pFile != nullptr; }

private:
    void SplitPath();
    // Opens the path for appending (created when missing, never emptied, a link under the name
    // never followed) and remembers and watches which file it is; false when it did not open.
    bool OpenPath();
    // The size check's rotation as one step between processes: under the lock file beside
    // the log, the file is archived only if it is still the one under the name (else another
    // process did it), then the name is opened again.
    void RotateShared();
    // Archive name of a slot; false when it does not fit the 255-character limit.
    bool SlotName(int32_t iSlot, char (&szName)[256]) const;

    FILE* m_pFile = nullptr;
    // The file last opened, kept after it is closed: the name is compared with it.
    logfile::FileId m_fileId;
    logfile::CFileWatch m_watch;
    // The file's end as last asked, plus what this writer added since; asked again every
    // kEndRefresh lines (other processes append too) and before any rotation.
    int64_t m_llEnd = 0;
    uint32_t m_dwSinceEnd = 0;
    static constexpr uint32_t kEndRefresh = 32;
    int32_t m_iMaxSize;
    std::string m_strDir;  // empty unless set through SetPath
    std::string m_strPath;
    std::string m_strBase;  // path up to its last '.'
    std::string m_strExt;   // from the last '.' on, or empty
    char m_szLine[kLineSize];
    // "MM-DD hh:mm:ss" of the second last written: localtime_r (and the C library's time
    // zone lock it takes) runs once a second, not once a line.
    int64_t m_llStampSec = -1;
    char m_szStampSec[14] = {};
    int32_t m_iNextFreeSlot = 0;
    int32_t m_iWrapSlot = 0;
    int32_t m_iFileNum;
    int m_iSlotDigits;  // width of archive slot numbers, fixed when the writer is created
};

}  // namespace ns_Zantor

#endif
