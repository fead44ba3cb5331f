// Shared start-up of the fuzz targets: the SDK logs by default, which would write a file
// per failed parse. QUORVA_FUZZ_LOG_DIR keeps the lines (and their formatting) in play.
#include <cstdlib>

#include "log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* pszDir = std::getenv("QUORVA_FUZZ_LOG_DIR");
    if (pszDir != nullptr && *pszDir != '\0') {
        ns_Zantor::LogSetLevel(ns_Zantor::LOG_LEVEL_DBG);
        ns_Zantor::LogSetDirectory(pszDir);
    } else {
        ns_Zantor::LogSetWriteFlag(false);
    }
    return 0;
}
