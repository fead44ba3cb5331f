/* The public header compiles as C99 and its records have the layout a host
 * compiler gives them with natural alignment on LP64 (char 1, unsigned int/int 4,
 * long long/double/pointer 8). Expected offsets are worked out from the field
 * tables by hand, so a reordered field, a wrong array size or a wrong type shows up
 * here. The inline error names cover every code. Then the frame functions are called once
 * through the C interface. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "QuorvaSDK.h"

static int g_failed = 0;

static void check(const char* what, size_t got, size_t want)
{
    if (got != want) {
        printf("FAIL %s: %lu, expected %lu\n", what, (unsigned long)got, (unsigned long)want);
        g_failed = 1;
    }
}

/* One expected place or size, and what the compiler gave. */
struct layout_case {
    const char* what;
    size_t got;
    size_t want;
};

#define STR_(x) #x
#define STR(x) STR_(x)
/* A field of the record T at its expected offset, and the size of T. */
#define OFF(field, want) {STR(T) "." #field, offsetof(T, field), (want)}
#define SIZE(want) {"sizeof " STR(T), sizeof(T), (want)}

static const struct layout_case k_layout[] = {
    /* 16 + 260 = 276; +260 = 536; +64 = 600; +64 = 664; three uints to 676;
     * +260 = 936; three uints to 948; llDevTime aligned up to 952, +8 = 960;
     * +260 = 1220; three uints to 1232; +128 = 1360 (a multiple of 8). */
#define T QUORVA_CLOUD_DEV_INFO_S
    OFF(szDevUserName, 16), OFF(szDevName, 276), OFF(szT, 536), OFF(szDevSN, 600), OFF(dwOrgID, 664),
    OFF(dwDevID, 672), OFF(szDevName2, 676), OFF(dwDevType, 936), OFF(dwShareFlag, 944), OFF(llDevTime, 952),
    OFF(szSO, 960), OFF(dwCM, 1220), OFF(dwCOS, 1228), OFF(byRes, 1232), SIZE(1360),
#undef T

    /* uint at 0, llDevTime padded to 8, 16; 16 + 260 = 276; +260 = 536;
     * uint to 540; pointer aligned up to 544, +8 = 552. */
#define T QUORVA_DEV_SHARE_INFO_S
    OFF(llDevTime, 8), OFF(szDevUserName, 16), OFF(szSO, 276), OFF(dwShareUserNum, 536), OFF(pstShareUser, 544),
    SIZE(552),
#undef T

    /* uint at 0, pointer padded to 8; 16. Items: 260 + 4 = 264. */
#define T QUORVA_BATCH_DEV_LIST_S
    OFF(pstDevItem, 8), SIZE(16),
#undef T

#define T QUORVA_BATCH_DEV_ITEM_S
    OFF(dwResult, 260), SIZE(264),
#undef T

    /* three doubles 0, 8, 16; int at 24; pointer padded to 32; 40. */
#define T QUORVA_VIDEO_M3U8_INFO_S
    OFF(dObjEndTime, 8), OFF(dExpire, 16), OFF(dwM3u8Size, 24), OFF(pszM3u8, 32), SIZE(40),
#undef T

    /* 64 + 260 = 324; llSdt aligned up to 328, +8 = 336; +260 = 596; +32 = 628;
     * +64 = 692; +260 = 952; +128 = 1080; +64 = 1144; +64 = 1208 (151 x 8). */
#define T QUORVA_DEV_CHANNEL_SHARE_S
    OFF(szSt, 64), OFF(llSdt, 328), OFF(szSp, 336), OFF(szCh, 596), OFF(szChn, 628), OFF(szSd, 692),
    OFF(byRes, 952), OFF(szPasswd, 1080), OFF(szUserName, 1144), SIZE(1208),
#undef T

    /* 255 x 4 = 1020 per port array, so 1020 and 2040; then the texts:
     * +16 = 2056; +16 = 2072; +260 = 2332; +64 = 2396; +64 = 2460; +16 = 2476;
     * +32 = 2508; +16 = 2524; +16 = 2540; +8 = 2548; +260 = 2808 (702 x 4). */
#define T QUORVA_DEV_NAT_INFO_S
    OFF(adwNatPort, 1020), OFF(szIP, 2040), OFF(szLocalIP, 2056), OFF(szDu, 2072), OFF(szDp, 2332),
    OFF(szDeviceSN, 2396), OFF(szStunIP, 2460), OFF(szOnlineStatus, 2476), OFF(szEk, 2508), OFF(szEt, 2524),
    OFF(szSm, 2540), OFF(szCloudSrvUrl, 2548), SIZE(2808),
#undef T

    /* uint at 0, first double padded to 8, second at 16; 24. */
#define T QUORVA_FIND_VIDEO_TIME_COND_S
    OFF(dBeginTime, 8), OFF(dEndTime, 16), SIZE(24),
#undef T

    /* 260 + 32 + 32 = 324; llSdt aligned up to 328, llSdte 336, 344; +260 = 604;
     * llCh aligned up to 608, 616; +260 = 876; +64 = 940; +64 = 1004, rounded
     * up to 1008. */
#define T QUORVA_DEV_SHARE_RECORD_S
    OFF(llSdt, 328), OFF(llSdte, 336), OFF(szSp, 344), OFF(llCh, 608), OFF(szSd, 616), OFF(byRes, 940), SIZE(1008),
#undef T
};


/* Every code of the header, named as its constant; QUORVA_ErrorName and QUORVA_ErrorText must
 * know each one. */
struct error_case {
    unsigned int code;
    const char* name;
};
#define ERR(c) {c, #c}
static const struct error_case k_errors[] = {
    ERR(QUORVA_ERR_SUCCESS),
    ERR(QUORVA_ERR_FAIL),
    ERR(QUORVA_ERR_NULL_POINTER),
    ERR(QUORVA_ERR_INVALID_PARAM),
    ERR(QUORVA_ERR_CONNECT_FAIL),
    ERR(QUORVA_ERR_PARSE_FAIL),
    ERR(QUORVA_ERR_T2U_FAIL),
    ERR(QUORVA_ERR_STRING_TOO_LONG),
    ERR(QUORVA_ERR_NO_DATA),
    ERR(QUORVA_ERR_HTTP_GET_FAIL),
    ERR(QUORVA_ERR_NAT_TYPE_FAIL),
    ERR(QUORVA_ERR_CLOUD_RESULT_15),
    ERR(QUORVA_ERR_USER_PWD_NOT_MATCH),
    ERR(QUORVA_ERR_CLOUD_RESULT_18),
    ERR(QUORVA_ERR_HTTP_UNAUTHORIZED),
    ERR(QUORVA_ERR_FIND_HANDLE_NOT_EXIST),
    ERR(QUORVA_ERR_NAT_INFO_FAIL),
    ERR(QUORVA_ERR_DDNS_FAIL),
    ERR(QUORVA_ERR_VIDEO_INFO_FAIL),
    ERR(QUORVA_ERR_START_PULL_STREAM_FAIL),
    ERR(QUORVA_ERR_PUSH_STREAM_STATUS_FAIL),
    ERR(QUORVA_ERR_NOT_FOUND),
    ERR(QUORVA_ERR_RTMP_URL_FAIL),
    ERR(QUORVA_ERR_LIVE_ID_FAIL),
    ERR(QUORVA_ERR_DEV_POPULATION_FAIL),
    ERR(QUORVA_ERR_KEEPALIVE_FAIL),
    ERR(QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL),
    ERR(QUORVA_ERR_KEEPALIVE_LIST_EMPTY),
    ERR(QUORVA_ERR_CLOUD_RESULT_22),
    ERR(QUORVA_ERR_CLOUD_RESULT_43),
    ERR(QUORVA_ERR_CLOUD_RESULT_44),
    ERR(QUORVA_ERR_TIMEOUT),
    ERR(QUORVA_ERR_CLOUD_RESULT_50),
    ERR(QUORVA_ERR_CLOUD_RESULT_46),
    ERR(QUORVA_ERR_CLOUD_RESULT_47),
    ERR(QUORVA_ERR_CLOUD_RESULT_48),
    ERR(QUORVA_ERR_CLOUD_RESULT_49),
    ERR(QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL),
    ERR(QUORVA_ERR_CONNECT_SERVER_FAIL),
    ERR(QUORVA_ERR_HTTP_401),
    ERR(QUORVA_ERR_SYSTEM_FAIL)
};

static void check_error_names(void)
{
    static const unsigned int unlisted[] = {2u, 3u, 13u, 106u, 402u, 4294967294u};
    size_t i, j;
    for (i = 0; i < sizeof(k_errors) / sizeof(k_errors[0]); ++i) {
        const char* text = QUORVA_ErrorText(k_errors[i].code);
        if (strcmp(QUORVA_ErrorName(k_errors[i].code), k_errors[i].name) != 0) {
            printf("FAIL QUORVA_ErrorName(%u): %s, expected %s\n", k_errors[i].code,
                   QUORVA_ErrorName(k_errors[i].code), k_errors[i].name);
            g_failed = 1;
        }
        if (strcmp(text, QUORVA_ErrorText(999u)) == 0 || text[strlen(text) - 1] != '.') {
            printf("FAIL QUORVA_ErrorText(%s): \"%s\"\n", k_errors[i].name, text);
            g_failed = 1;
        }
        for (j = 0; j < i; ++j) {
            if (k_errors[j].code == k_errors[i].code) {
                printf("FAIL %s and %s share a code\n", k_errors[j].name, k_errors[i].name);
                g_failed = 1;
            }
        }
    }
    for (i = 0; i < sizeof(unlisted) / sizeof(unlisted[0]); ++i) {
        if (strcmp(QUORVA_ErrorName(unlisted[i]), "QUORVA_ERR_UNKNOWN") != 0) {
            printf("FAIL QUORVA_ErrorName(%u): %s\n", unlisted[i], QUORVA_ErrorName(unlisted[i]));
            g_failed = 1;
        }
    }
    check("QUORVA_VERSION_NUM", QUORVA_VERSION_NUM,
          (size_t)QUORVA_VERSION_MAJOR * 65536u + QUORVA_VERSION_MINOR * 256u + QUORVA_VERSION_PATCH);
}

int main(void)
{
    size_t i;

    if (sizeof(void*) == 8 && sizeof(long long) == 8 && sizeof(unsigned int) == 4) {
        for (i = 0; i < sizeof(k_layout) / sizeof(k_layout[0]); ++i) {
            check(k_layout[i].what, k_layout[i].got, k_layout[i].want);
        }
    } else {
        printf("not LP64: layout checks skipped\n");
    }

    /* -1 must read as the all-ones 32-bit code. */
    check("QUORVA_ERR_SYSTEM_FAIL", QUORVA_ERR_SYSTEM_FAIL, (unsigned int)-1);

    check_error_names();

    check("QUORVA_GetLastError on a fresh thread", QUORVA_GetLastError(), 0u);
    check("QUORVA_Init", (size_t)QUORVA_Init(), 1u);
    check("QUORVA_Cleanup", (size_t)QUORVA_Cleanup(), 1u);
    return g_failed;
}
