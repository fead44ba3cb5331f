// A C++ host whose static object logs out and cleans up in its destructor. The object is
// built before QUORVA_Init, so it is destroyed after every static the library makes later:
// those must still work, and the process must exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QuorvaSDK.h"

namespace {

struct Host {
    void* pLogin = nullptr;
    void* pFind = nullptr;
    ~Host() {
        if (QUORVA_FindCloseDevList(&pFind) != 1) std::_Exit(5);  // an unknown handle: succeeds
        if (QUORVA_Logout(pLogin) != 1) std::_Exit(3);
        if (QUORVA_Cleanup() != 1) std::_Exit(4);
        QUORVA_DumpMemoryInfo();
    }
} g_host;

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) QUORVA_SetLogPath(argv[1]);
    if (QUORVA_Init() != 1) return 1;
    QUORVA_ACCOUNT_INFO_S stAccount;
    std::memset(&stAccount, 0, sizeof(stAccount));
    std::strcpy(stAccount.szUrl, "http://127.0.0.1:9");
    std::strcpy(stAccount.szUserName, "alice");
    std::strcpy(stAccount.szPassword, "pw");
    stAccount.dwSkipCloudLogin = 1;
    g_host.pLogin = QUORVA_Login(&stAccount);
    if (g_host.pLogin == nullptr) return 2;
    std::puts("logged in; the static destructor logs out");
    return 0;
}
