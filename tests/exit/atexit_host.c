/* A C host that ends the library from an atexit handler registered before QUORVA_Init, the
 * usual C idiom: the handler runs after the library's own statics would have been destroyed,
 * and must still log out, clean up and let the process exit. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QuorvaSDK.h"

static void* g_pLogin = NULL;

static void Cleanup(void) {
    if (QUORVA_Logout(g_pLogin) != 1) _Exit(3);
    if (QUORVA_Cleanup() != 1) _Exit(4);
    QUORVA_DumpMemoryInfo();
}

int main(int argc, char** argv) {
    QUORVA_ACCOUNT_INFO_S stAccount;
    if (atexit(Cleanup) != 0) return 1;
    if (argc > 1) QUORVA_SetLogPath(argv[1]);
    if (QUORVA_Init() != 1) return 1;
    memset(&stAccount, 0, sizeof(stAccount));
    strcpy(stAccount.szUrl, "http://127.0.0.1:9");
    strcpy(stAccount.szUserName, "alice");
    strcpy(stAccount.szPassword, "pw");
    stAccount.dwSkipCloudLogin = 1;
    g_pLogin = QUORVA_Login(&stAccount);
    if (g_pLogin == NULL) return 2;
    puts("logged in; the atexit handler logs out");
    return 0;
}
