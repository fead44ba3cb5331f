// A minimal C++ host built against an installed SDK: checks what the header promises and that
// the library loads and reports a failure through the last error.
#include <QuorvaSDK.h>

#include <cstdio>
#include <cstring>

static_assert(QUORVA_VERSION_NUM == (QUORVA_VERSION_MAJOR << 16 | QUORVA_VERSION_MINOR << 8 | QUORVA_VERSION_PATCH),
              "QUORVA_VERSION_NUM is 0xMMmmpp");

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LOG_DIR\n", argv[0]);
        return 2;
    }
    if (!QUORVA_SetLogPath(argv[1]) || !QUORVA_Init()) return 1;
    // A null login handle fails with the documented code and names it.
    const bool failed = QUORVA_Logout(nullptr) == 0;
    const unsigned int code = QUORVA_GetLastError();
    std::printf("Quorva SDK %s: QUORVA_Logout(NULL) -> %u %s (%s)\n", QUORVA_VERSION_STR, code, QUORVA_ErrorName(code),
                QUORVA_ErrorText(code));
    QUORVA_Cleanup();
    return failed && std::strcmp(QUORVA_ErrorName(code), "QUORVA_ERR_INVALID_PARAM") == 0 ? 0 : 1;
}
