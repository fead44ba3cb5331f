/* The public header compiles as C99 and its records have the layout a host
 * compiler gives them with natural alignment on LP64 (char 1, unsigned int/int 4,
 * long long/double/pointer 8). Expected offsets are worked out from the field
 * tables by hand, so a reordered field, a wrong array size or a wrong type shows up
 * here. Then the frame functions are called once through the C interface. */
#include <stddef.h>
#include <stdio.h>

#include "QuorvaSDK.h"

static int g_failed = 0;

static void check(const char* what, size_t got, size_t want)
{
    if (got != want) {
        printf("FAIL %s: %lu, expected %lu\n", what, (unsigned long)got, (unsigned long)want);
        g_failed = 1;
    }
}

#define OFF(type, field, want) check(#type "." #field, offsetof(type, field), (want))
#define SIZE(type, want) check("sizeof " #type, sizeof(type), (want))

static void check_layout(void)
{
    /* 16 + 260 = 276; +260 = 536; +64 = 600; +64 = 664; three uints to 676;
     * +260 = 936; three uints to 948; llDevTime aligned up to 952, +8 = 960;
     * +260 = 1220; three uints to 1232; +128 = 1360 (a multiple of 8). */
    OFF(QUORVA_CLOUD_DEV_INFO_S, szDevUserName, 16);
    OFF(QUORVA_CLOUD_DEV_INFO_S, szDevName, 276);
    OFF(QUORVA_CLOUD_DEV_INFO_S, szT, 536);
    OFF(QUORVA_CLOUD_DEV_INFO_S, szDevSN, 600);
    OFF(QUORVA_CLOUD_DEV_INFO_S, dwOrgID, 664);
    OFF(QUORVA_CLOUD_DEV_INFO_S, dwDevID, 672);
    OFF(QUORVA_CLOUD_DEV_INFO_S, szDevName2, 676);
    OFF(QUORVA_CLOUD_DEV_INFO_S, dwDevType, 936);
    OFF(QUORVA_CLOUD_DEV_INFO_S, dwShareFlag, 944);
    OFF(QUORVA_CLOUD_DEV_INFO_S, llDevTime, 952);
    OFF(QUORVA_CLOUD_DEV_INFO_S, szSO, 960);
    OFF(QUORVA_CLOUD_DEV_INFO_S, dwCM, 1220);
    OFF(QUORVA_CLOUD_DEV_INFO_S, dwCOS, 1228);
    OFF(QUORVA_CLOUD_DEV_INFO_S, byRes, 1232);
    SIZE(QUORVA_CLOUD_DEV_INFO_S, 1360);

    /* uint at 0, llDevTime padded to 8, 16; 16 + 260 = 276; +260 = 536;
     * uint to 540; pointer aligned up to 544, +8 = 552. */
    OFF(QUORVA_DEV_SHARE_INFO_S, llDevTime, 8);
    OFF(QUORVA_DEV_SHARE_INFO_S, szDevUserName, 16);
    OFF(QUORVA_DEV_SHARE_INFO_S, szSO, 276);
    OFF(QUORVA_DEV_SHARE_INFO_S, dwShareUserNum, 536);
    OFF(QUORVA_DEV_SHARE_INFO_S, pstShareUser, 544);
    SIZE(QUORVA_DEV_SHARE_INFO_S, 552);

    /* uint at 0, pointer padded to 8; 16. Items: 260 + 4 = 264. */
    OFF(QUORVA_BATCH_DEV_LIST_S, pstDevItem, 8);
    SIZE(QUORVA_BATCH_DEV_LIST_S, 16);
    OFF(QUORVA_BATCH_DEV_ITEM_S, dwResult, 260);
    SIZE(QUORVA_BATCH_DEV_ITEM_S, 264);

    /* three doubles 0, 8, 16; int at 24; pointer padded to 32; 40. */
    OFF(QUORVA_VIDEO_M3U8_INFO_S, dObjEndTime, 8);
    OFF(QUORVA_VIDEO_M3U8_INFO_S, dExpire, 16);
    OFF(QUORVA_VIDEO_M3U8_INFO_S, dwM3u8Size, 24);
    OFF(QUORVA_VIDEO_M3U8_INFO_S, pszM3u8, 32);
    SIZE(QUORVA_VIDEO_M3U8_INFO_S, 40);

    /* 64 + 260 = 324; llSdt aligned up to 328, +8 = 336; +260 = 596; +32 = 628;
     * +64 = 692; +260 = 952; +128 = 1080; +64 = 1144; +64 = 1208 (151 x 8). */
    OFF(QUORVA_DEV_CHANNEL_SHARE_S, szSt, 64);
    OFF(QUORVA_DEV_CHANNEL_SHARE_S, llSdt, 328);
    OFF(QUORVA_DEV_CHANNEL_SHARE_S, szSp, 336);
    OFF(QUORVA_DEV_CHANNEL_SHARE_S, szCh, 596);
    OFF(QUORVA_DEV_CHANNEL_SHARE_S, szChn, 628);
    OFF(QUORVA_DEV_CHANNEL_SHARE_S, szSd, 692);
    OFF(QUORVA_DEV_CHANNEL_SHARE_S, byRes, 952);
    OFF(QUORVA_DEV_CHANNEL_SHARE_S, szPasswd, 1080);
    OFF(QUORVA_DEV_CHANNEL_SHARE_S, szUserName, 1144);
    SIZE(QUORVA_DEV_CHANNEL_SHARE_S, 1208);

    /* 255 x 4 = 1020 per port array, so 1020 and 2040; then the texts:
     * +16 = 2056; +16 = 2072; +260 = 2332; +64 = 2396; +64 = 2460; +16 = 2476;
     * +32 = 2508; +16 = 2524; +16 = 2540; +8 = 2548; +260 = 2808 (702 x 4). */
    OFF(QUORVA_DEV_NAT_INFO_S, adwNatPort, 1020);
    OFF(QUORVA_DEV_NAT_INFO_S, szIP, 2040);
    OFF(QUORVA_DEV_NAT_INFO_S, szLocalIP, 2056);
    OFF(QUORVA_DEV_NAT_INFO_S, szDu, 2072);
    OFF(QUORVA_DEV_NAT_INFO_S, szDp, 2332);
    OFF(QUORVA_DEV_NAT_INFO_S, szDeviceSN, 2396);
    OFF(QUORVA_DEV_NAT_INFO_S, szStunIP, 2460);
    OFF(QUORVA_DEV_NAT_INFO_S, szOnlineStatus, 2476);
    OFF(QUORVA_DEV_NAT_INFO_S, szEk, 2508);
    OFF(QUORVA_DEV_NAT_INFO_S, szEt, 2524);
    OFF(QUORVA_DEV_NAT_INFO_S, szSm, 2540);
    OFF(QUORVA_DEV_NAT_INFO_S, szCloudSrvUrl, 2548);
    SIZE(QUORVA_DEV_NAT_INFO_S, 2808);

    /* uint at 0, first double padded to 8, second at 16; 24. */
    OFF(QUORVA_FIND_VIDEO_TIME_COND_S, dBeginTime, 8);
    OFF(QUORVA_FIND_VIDEO_TIME_COND_S, dEndTime, 16);
    SIZE(QUORVA_FIND_VIDEO_TIME_COND_S, 24);

    /* 260 + 32 + 32 = 324; llSdt aligned up to 328, llSdte 336, 344; +260 = 604;
     * llCh aligned up to 608, 616; +260 = 876; +64 = 940; +64 = 1004, rounded
     * up to 1008. */
    OFF(QUORVA_DEV_SHARE_RECORD_S, llSdt, 328);
    OFF(QUORVA_DEV_SHARE_RECORD_S, llSdte, 336);
    OFF(QUORVA_DEV_SHARE_RECORD_S, szSp, 344);
    OFF(QUORVA_DEV_SHARE_RECORD_S, llCh, 608);
    OFF(QUORVA_DEV_SHARE_RECORD_S, szSd, 616);
    OFF(QUORVA_DEV_SHARE_RECORD_S, byRes, 940);
    SIZE(QUORVA_DEV_SHARE_RECORD_S, 1008);
}

int main(void)
{
    unsigned int dwErr;

    if (sizeof(void*) == 8 && sizeof(long long) == 8 && sizeof(unsigned int) == 4) {
        check_layout();
    } else {
        printf("not LP64: layout checks skipped\n");
    }

    /* -1 must read as the all-ones 32-bit code. */
    check("QUORVA_ERR_SYSTEM_FAIL", QUORVA_ERR_SYSTEM_FAIL, (unsigned int)-1);

    dwErr = QUORVA_GetLastError();
    if (dwErr != 0u) {
        printf("FAIL QUORVA_GetLastError on a fresh thread: %u\n", dwErr);
        g_failed = 1;
    }
    if (QUORVA_Init() != 1) {
        printf("FAIL QUORVA_Init did not return 1\n");
        g_failed = 1;
    }
    if (QUORVA_Cleanup() != 1) {
        printf("FAIL QUORVA_Cleanup did not return 1\n");
        g_failed = 1;
    }
    return g_failed;
}
