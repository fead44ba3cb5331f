/*
 * quorva_example.c - the typical use of the Quorva SDK from C.
 *
 * Logs in to a cloud account, lists its devices, reads the first device's NAT information,
 * connects to it, then disconnects, logs out and cleans up. Every failure is reported with
 * the thread's last error and its name.
 *
 *   quorva_example CLOUD_URL USER PASSWORD [LOG_DIR]
 *
 * Against quorva-cloudsim the connection needs what stands in for the device's network: the
 * simulator started with --stun 4000 (its STUN responder on the port the SDK asks) and
 * VARRO_SIM_SERVICE=CLOUD_URL in this program's environment (where the tunnel library asks
 * for the devices).
 *
 * Build against an installed SDK:
 *   cc quorva_example.c $(pkg-config --cflags --libs quorvasdk) -o quorva_example
 * (an SDK in a prefix of its own, P: PKG_CONFIG_PATH=P/lib/pkgconfig and -Wl,-rpath,P/lib),
 * statically with pkg-config quorvasdk-static, or with CMake: find_package(QuorvaSDK 1
 * REQUIRED) and link QuorvaSDK::quorvasdk (or QuorvaSDK::quorvasdk_static: the CMakeLists.txt
 * beside this file does with -DQUORVA_EXAMPLE_STATIC=ON).
 */
#include <QuorvaSDK.h>

#include <stdio.h>
#include <string.h>

/* Prints what failed and why; returns 0 so callers can write "return report(...)". */
static int report(const char* what) {
    unsigned int code = QUORVA_GetLastError();
    fprintf(stderr, "%s failed: %u %s (%s)\n", what, code, QUORVA_ErrorName(code), QUORVA_ErrorText(code));
    return 0;
}

/* Lists the account's devices; the first one's user name goes to firstDevice. */
static int listDevices(void* login, char* firstDevice, size_t size) {
    QUORVA_CLOUD_DEV_INFO_S dev;
    void* find = QUORVA_FindCloudDevList(login);
    int count = 0;
    if (find == NULL) return report("QUORVA_FindCloudDevList");
    memset(&dev, 0, sizeof dev);
    while (QUORVA_FindNextDevInfo(find, &dev)) {
        printf("device %d: %s (%s) serial %s, %s\n", ++count, dev.szDevName, dev.szDevUserName, dev.szDevSN,
               dev.dwOnline ? "online" : "offline");
        if (count == 1) snprintf(firstDevice, size, "%s", dev.szDevUserName);
    }
    /* FindNext ends with "no data" once the list is drained; anything else is a failure. */
    if (QUORVA_GetLastError() != QUORVA_ERR_NO_DATA) report("QUORVA_FindNextDevInfo");
    if (!QUORVA_FindCloseDevList(find)) report("QUORVA_FindCloseDevList");
    return count > 0;
}

/* Reads how the device is reachable and connects to it, then disconnects. */
static int connectDevice(void* login, const char* device) {
    QUORVA_DEV_NAT_INFO_S nat;
    QUORVA_CONNECT_INFO_S conn;
    void* connection;

    memset(&nat, 0, sizeof nat);
    if (!QUORVA_GetDeviceNatInfo(login, device, 0, 0, &nat)) return report("QUORVA_GetDeviceNatInfo");
    printf("%s: address %s, local address %s, STUN server %s, online %s\n", device, nat.szIP, nat.szLocalIP,
           nat.szStunIP, nat.szOnlineStatus);

    memset(&conn, 0, sizeof conn);
    connection = QUORVA_Connect(login, device, QUORVA_CONNECT_MODE_AUTO, 0, 0, &nat, &conn);
    if (connection == NULL) return report("QUORVA_Connect");
    printf("connected (mode %u): HTTP %s:%u, RTSP %s:%u\n", conn.dwActualConnectMode, conn.szIP, conn.dwHttpPort,
           conn.szIP, conn.dwRtspPort);
    /* ... the host's own HTTP and RTSP clients would talk to the device here ... */
    if (!QUORVA_Disconnect(connection)) return report("QUORVA_Disconnect");
    return 1;
}

int main(int argc, char** argv) {
    QUORVA_ACCOUNT_INFO_S account;
    char device[sizeof(((QUORVA_CLOUD_DEV_INFO_S*)0)->szDevUserName)] = "";
    void* login;
    int ok = 0;

    if (argc < 4 || argc > 5) {
        fprintf(stderr,
                "usage: %s CLOUD_URL USER PASSWORD [LOG_DIR]\n"
                "against quorva-cloudsim: start it with --stun 4000, and set VARRO_SIM_SERVICE=CLOUD_URL here\n"
                "(the STUN responder and the tunnel library's peer service stand in for the device's network)\n",
                argv[0]);
        return 2;
    }
    printf("Quorva SDK %s\n", QUORVA_VERSION_STR);

    /* First, before anything logs: otherwise the log goes to "log/" beside the executable. */
    if (!QUORVA_SetLogPath(argc == 5 ? argv[4] : "quorva-log")) report("QUORVA_SetLogPath");
    if (!QUORVA_Init()) {
        report("QUORVA_Init");
        return 1;
    }

    memset(&account, 0, sizeof account);
    snprintf(account.szUrl, sizeof account.szUrl, "%s", argv[1]);
    snprintf(account.szUserName, sizeof account.szUserName, "%s", argv[2]);
    snprintf(account.szPassword, sizeof account.szPassword, "%s", argv[3]);
    login = QUORVA_Login(&account);
    if (login == NULL) {
        report("QUORVA_Login");
    } else {
        ok = listDevices(login, device, sizeof device) && connectDevice(login, device);
        if (!QUORVA_Logout(login)) ok = report("QUORVA_Logout");
    }

    QUORVA_Cleanup();
    return ok ? 0 : 1;
}
