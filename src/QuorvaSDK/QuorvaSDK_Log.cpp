// Log configuration exports. They work on the process-wide log state and need no QUORVA_Init.
#include "ExportFrame.h"
#include "QuorvaSDK.h"
#include "log.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

extern "C" QUORVA_API int QUORVA_SetLogPath(const char* pszLogPath) {
    QUORVA_CHECK_PTR(pszLogPath, 0);
    return ExportGuard(__func__, 0, [&] {
        LogSetDefaultFileName();
        const int iRet = LogSetDirectory(pszLogPath);
        return EndExport("QUORVA_SetLogPath", iRet, Finish(QUORVA_LINE("Set Log Path fail, retcode : %d , path : %s ")),
                         pszLogPath);
    });
}

namespace {

// The file size limit and the archive count, refused together when either is negative.
int ApplyFileLimits(const char* pszExport, int dwLogFileSize, int dwLogFileNum) {
    if (dwLogFileSize < 0 || dwLogFileNum < 0) {
        QLOG_AS(LOG_LEVEL_WAR, pszExport, "QUORVA Invalid param, dwLogFileNum : %d, dwLogFileSize : %d ", dwLogFileNum,
                dwLogFileSize);
        SetLastErr(QUORVA_ERR_INVALID_PARAM);
        return 0;
    }
    LogSetMaxSize(dwLogFileSize);
    LogSetFileNum(dwLogFileNum);
    return 1;
}

}  // namespace

extern "C" QUORVA_API int QUORVA_ConfigLogFile(int dwLogFileSize, int dwLogFileNum) {
    return ExportGuard(__func__, 0,
                       [&] { return ApplyFileLimits("QUORVA_ConfigLogFile", dwLogFileSize, dwLogFileNum); });
}

extern "C" QUORVA_API int QUORVA_SetLogToFile(int dwLogLevel, const char* pszLogPath, int dwLogFileSize,
                                              int dwLogFileNum) {
    QUORVA_CHECK_PTR(pszLogPath, 0);
    return ExportGuard(__func__, 0, [&] {
        LogSetLevel(dwLogLevel);
        LogSetDefaultFileName();
        const int iRet = LogSetDirectory(pszLogPath);
        if (iRet != 0) {
            QLOG_AS(LOG_LEVEL_ERR, "QUORVA_SetLogToFile", "Set Log Path fail, retcode : %d , path : %s ", iRet,
                    pszLogPath);
            SetLastErr(QUORVA_ERR_FAIL);
            return 0;
        }
        // The level and the directory stay set when the sizes are refused.
        return ApplyFileLimits("QUORVA_SetLogToFile", dwLogFileSize, dwLogFileNum);
    });
}

extern "C" QUORVA_API int QUORVA_SetWriteLogFlag(int dwWriteLogFlag) {
    LogSetWriteFlag(dwWriteLogFlag == 1);
    return 1;
}
