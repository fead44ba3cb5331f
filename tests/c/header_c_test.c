/* The public header compiles as C99 and every record has, field by field, the layout the
 * host compilers of each supported ABI give it: LP64 (64-bit Linux, macOS), ILP32 Linux
 * (i386: long long and double only 4-aligned inside records), Win32 (4-byte pointers,
 * long long and double 8-aligned) and Win64 (as LP64 for these records). A reordered field,
 * a wrong array size or a wrong type shows up here. Built with QUORVA_LAYOUT_COMPILE_ONLY,
 * the table is checked by the compiler alone (a cross compiler whose programs cannot run
 * here). The inline error names cover every code. Then the frame functions are called once
 * through the C interface. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "QuorvaSDK.h"

/* Set to 1 by a failing check and not reset, so one run reports all the mismatches it meets. main
   returns it as the exit status. */
static int g_failed = 0;

/* Compares in full size_t width. Only the printed figures pass through unsigned long, which has 32
   bits on Win64. Signed results have to be cast by the caller, and a negative one then becomes a
   huge number that matches no expected value. */
static void check(const char* what, size_t got, size_t want)
{
    if (got != want) {
        printf("FAIL %s: %lu, expected %lu\n", what, (unsigned long)got, (unsigned long)want);
        g_failed = 1;
    }
}

/* The column of this ABI. */
#if defined(_WIN64)
#define ABI_NAME "Win64"
/* Picks one of the four columns in a table row. _WIN64 has to be tested before _WIN32, because
   compilers for 64-bit Windows define both and would otherwise take the Win32 column. */
#define ABI_COLUMN(lp64, ilp32, win32, win64) (win64)
#elif defined(_WIN32)
#define ABI_NAME "Win32"
/* Win32 mixes the two habits: 4-byte pointers but 8-aligned long long and double. In
   QUORVA_DEV_SHARE_INFO_S, llDevTime moves up from 4 to 8 as on LP64, while the last pointer can
   sit at 540, right after the uint at 536. The record ends at 544, already a multiple of 8. */
#define ABI_COLUMN(lp64, ilp32, win32, win64) (win32)
#elif defined(__LP64__)
#define ABI_NAME "LP64"
/* Pointers are 8 bytes and 8-aligned here. In QUORVA_BATCH_DEV_LIST_S the pointer after the single
   uint therefore moves from 4 to 8 and the size becomes 16, against 4 and 8 with 32-bit pointers. */
#define ABI_COLUMN(lp64, ilp32, win32, win64) (lp64)
#elif defined(__i386__) && defined(__linux__)
#define ABI_NAME "ILP32 Linux"
/* In QUORVA_FIND_VIDEO_TIME_COND_S the doubles follow the uint without a gap, at 4 and 12, for a
   size of 20 instead of 24. The test names both i386 and Linux because a 32-bit target alone does
   not settle this: 32-bit ARM Linux aligns double to 8, and it reaches the #error instead of being
   held to the wrong column. */
#define ABI_COLUMN(lp64, ilp32, win32, win64) (ilp32)
#else
#error "no expected record layout for this ABI: add its column to LAYOUT_TABLE"
#endif

/* The char takes offset 0 and t goes to the next offset its type allows, which equals the
   alignment. A record made of char arrays gives 1; QUORVA_CLOUD_DEV_INFO_S gives 8 on LP64 and 4
   on ILP32 Linux. C99 has no alignment operator of its own. */
#define ALIGN_OF(T) offsetof(struct { char c; T t; }, t)

/* S: size, A: alignment, O: a field's offset; columns LP64, ILP32 Linux, Win32, Win64.
 * Worked by hand from the field tables, for example QUORVA_CLOUD_DEV_INFO_S: 16 + 260 = 276;
 * +260 = 536; +64 = 600; +64 = 664; three uints to 676; +260 = 936; three uints to 948;
 * llDevTime aligned up to 952 (stays at 948 on ILP32), +8; +260; three uints; +128 = 1360,
 * a multiple of 8 (1356 on ILP32, a multiple of 4). QUORVA_VIDEO_M3U8_INFO_S on Win32: three
 * doubles to 24, the int to 28, the 4-byte pointer to 32. */
#define LAYOUT_TABLE(S, A, O) \
    S(QUORVA_ACCOUNT_INFO_S, 268, 268, 268, 268) \
    A(QUORVA_ACCOUNT_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_ACCOUNT_INFO_S, szUrl, 0, 0, 0, 0) \
    O(QUORVA_ACCOUNT_INFO_S, szUserName, 64, 64, 64, 64) \
    O(QUORVA_ACCOUNT_INFO_S, szPassword, 128, 128, 128, 128) \
    O(QUORVA_ACCOUNT_INFO_S, dwIsPresetAccount, 256, 256, 256, 256) \
    O(QUORVA_ACCOUNT_INFO_S, dwPasswdIsDigest, 260, 260, 260, 260) \
    O(QUORVA_ACCOUNT_INFO_S, dwSkipCloudLogin, 264, 264, 264, 264) \
    S(QUORVA_MOBILE_INFO_S, 156, 156, 156, 156) \
    A(QUORVA_MOBILE_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_MOBILE_INFO_S, szPm, 0, 0, 0, 0) \
    O(QUORVA_MOBILE_INFO_S, szMo, 32, 32, 32, 32) \
    O(QUORVA_MOBILE_INFO_S, szMv, 48, 48, 48, 48) \
    O(QUORVA_MOBILE_INFO_S, dwDf, 64, 64, 64, 64) \
    O(QUORVA_MOBILE_INFO_S, dwJf, 68, 68, 68, 68) \
    O(QUORVA_MOBILE_INFO_S, szJn, 72, 72, 72, 72) \
    O(QUORVA_MOBILE_INFO_S, szAl, 104, 104, 104, 104) \
    O(QUORVA_MOBILE_INFO_S, szV, 136, 136, 136, 136) \
    O(QUORVA_MOBILE_INFO_S, dwPf, 152, 152, 152, 152) \
    S(QUORVA_CLOUD_LIMIT_INFO_S, 12, 12, 12, 12) \
    A(QUORVA_CLOUD_LIMIT_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_CLOUD_LIMIT_INFO_S, dwTu, 0, 0, 0, 0) \
    O(QUORVA_CLOUD_LIMIT_INFO_S, dwRt, 4, 4, 4, 4) \
    O(QUORVA_CLOUD_LIMIT_INFO_S, dwPn, 8, 8, 8, 8) \
    S(QUORVA_NO_ACCOUNT_INFO_S, 520, 520, 520, 520) \
    A(QUORVA_NO_ACCOUNT_INFO_S, 1, 1, 1, 1) \
    O(QUORVA_NO_ACCOUNT_INFO_S, szDeviceSN, 0, 0, 0, 0) \
    O(QUORVA_NO_ACCOUNT_INFO_S, szDevName, 260, 260, 260, 260) \
    S(QUORVA_CLOUD_DEV_INFO_S, 1360, 1356, 1360, 1360) \
    A(QUORVA_CLOUD_DEV_INFO_S, 8, 4, 8, 8) \
    O(QUORVA_CLOUD_DEV_INFO_S, szDevIP, 0, 0, 0, 0) \
    O(QUORVA_CLOUD_DEV_INFO_S, szDevUserName, 16, 16, 16, 16) \
    O(QUORVA_CLOUD_DEV_INFO_S, szDevName, 276, 276, 276, 276) \
    O(QUORVA_CLOUD_DEV_INFO_S, szT, 536, 536, 536, 536) \
    O(QUORVA_CLOUD_DEV_INFO_S, szDevSN, 600, 600, 600, 600) \
    O(QUORVA_CLOUD_DEV_INFO_S, dwOrgID, 664, 664, 664, 664) \
    O(QUORVA_CLOUD_DEV_INFO_S, dwDevPort, 668, 668, 668, 668) \
    O(QUORVA_CLOUD_DEV_INFO_S, dwDevID, 672, 672, 672, 672) \
    O(QUORVA_CLOUD_DEV_INFO_S, szDevName2, 676, 676, 676, 676) \
    O(QUORVA_CLOUD_DEV_INFO_S, dwDevType, 936, 936, 936, 936) \
    O(QUORVA_CLOUD_DEV_INFO_S, dwOnline, 940, 940, 940, 940) \
    O(QUORVA_CLOUD_DEV_INFO_S, dwShareFlag, 944, 944, 944, 944) \
    O(QUORVA_CLOUD_DEV_INFO_S, llDevTime, 952, 948, 952, 952) \
    O(QUORVA_CLOUD_DEV_INFO_S, szSO, 960, 956, 960, 960) \
    O(QUORVA_CLOUD_DEV_INFO_S, dwCM, 1220, 1216, 1220, 1220) \
    O(QUORVA_CLOUD_DEV_INFO_S, dwDF, 1224, 1220, 1224, 1224) \
    O(QUORVA_CLOUD_DEV_INFO_S, dwCOS, 1228, 1224, 1228, 1228) \
    O(QUORVA_CLOUD_DEV_INFO_S, byRes, 1232, 1228, 1232, 1232) \
    S(QUORVA_PAGE_QUERY_ITEM_S, 140, 140, 140, 140) \
    A(QUORVA_PAGE_QUERY_ITEM_S, 4, 4, 4, 4) \
    O(QUORVA_PAGE_QUERY_ITEM_S, dwQueryType, 0, 0, 0, 0) \
    O(QUORVA_PAGE_QUERY_ITEM_S, dwQueryData, 4, 4, 4, 4) \
    O(QUORVA_PAGE_QUERY_ITEM_S, dwQueryCond, 8, 8, 8, 8) \
    O(QUORVA_PAGE_QUERY_ITEM_S, byRes, 12, 12, 12, 12) \
    S(QUORVA_PAGE_FIND_COND_S, 2252, 2252, 2252, 2252) \
    A(QUORVA_PAGE_FIND_COND_S, 4, 4, 4, 4) \
    O(QUORVA_PAGE_FIND_COND_S, dwQuantity, 0, 0, 0, 0) \
    O(QUORVA_PAGE_FIND_COND_S, dwStart, 4, 4, 4, 4) \
    O(QUORVA_PAGE_FIND_COND_S, dwQueryNum, 8, 8, 8, 8) \
    O(QUORVA_PAGE_FIND_COND_S, astQueryItem, 12, 12, 12, 12) \
    S(QUORVA_CLOUD_DEV_BASE_S, 320, 320, 320, 320) \
    A(QUORVA_CLOUD_DEV_BASE_S, 1, 1, 1, 1) \
    O(QUORVA_CLOUD_DEV_BASE_S, szRes, 0, 0, 0, 0) \
    O(QUORVA_CLOUD_DEV_BASE_S, szDevName, 64, 64, 64, 64) \
    O(QUORVA_CLOUD_DEV_BASE_S, szDevUserName, 128, 128, 128, 128) \
    O(QUORVA_CLOUD_DEV_BASE_S, szDevSN, 192, 192, 192, 192) \
    O(QUORVA_CLOUD_DEV_BASE_S, szDevTime, 256, 256, 256, 256) \
    S(QUORVA_BATCH_DEV_ITEM_S, 264, 264, 264, 264) \
    A(QUORVA_BATCH_DEV_ITEM_S, 4, 4, 4, 4) \
    O(QUORVA_BATCH_DEV_ITEM_S, szDevUserName, 0, 0, 0, 0) \
    O(QUORVA_BATCH_DEV_ITEM_S, dwResult, 260, 260, 260, 260) \
    S(QUORVA_BATCH_DEV_LIST_S, 16, 8, 8, 16) \
    A(QUORVA_BATCH_DEV_LIST_S, 8, 4, 4, 8) \
    O(QUORVA_BATCH_DEV_LIST_S, dwDevNum, 0, 0, 0, 0) \
    O(QUORVA_BATCH_DEV_LIST_S, pstDevItem, 8, 4, 4, 8) \
    S(QUORVA_CLOUD_ORG_INFO_S, 396, 396, 396, 396) \
    A(QUORVA_CLOUD_ORG_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_CLOUD_ORG_INFO_S, dwOrgID, 0, 0, 0, 0) \
    O(QUORVA_CLOUD_ORG_INFO_S, dwParentID, 4, 4, 4, 4) \
    O(QUORVA_CLOUD_ORG_INFO_S, szOrgName, 8, 8, 8, 8) \
    O(QUORVA_CLOUD_ORG_INFO_S, byRes, 268, 268, 268, 268) \
    S(QUORVA_CHL_STREAM_INFO_S, 68, 68, 68, 68) \
    A(QUORVA_CHL_STREAM_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_CHL_STREAM_INFO_S, dwStreamID, 0, 0, 0, 0) \
    O(QUORVA_CHL_STREAM_INFO_S, dwRes, 4, 4, 4, 4) \
    O(QUORVA_CHL_STREAM_INFO_S, dwHeight, 8, 8, 8, 8) \
    O(QUORVA_CHL_STREAM_INFO_S, dwWidth, 12, 12, 12, 12) \
    O(QUORVA_CHL_STREAM_INFO_S, dwFrameRate, 16, 16, 16, 16) \
    O(QUORVA_CHL_STREAM_INFO_S, dwBitRate, 20, 20, 20, 20) \
    O(QUORVA_CHL_STREAM_INFO_S, byRes, 24, 24, 24, 24) \
    S(QUORVA_CLOUD_DEV_CHL_INFO_S, 1200, 1200, 1200, 1200) \
    A(QUORVA_CLOUD_DEV_CHL_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_CLOUD_DEV_CHL_INFO_S, dwChannelID, 0, 0, 0, 0) \
    O(QUORVA_CLOUD_DEV_CHL_INFO_S, szChannelSN, 4, 4, 4, 4) \
    O(QUORVA_CLOUD_DEV_CHL_INFO_S, szChannelName, 264, 264, 264, 264) \
    O(QUORVA_CLOUD_DEV_CHL_INFO_S, astStreamInfo, 524, 524, 524, 524) \
    O(QUORVA_CLOUD_DEV_CHL_INFO_S, dwChannelStatus, 1068, 1068, 1068, 1068) \
    O(QUORVA_CLOUD_DEV_CHL_INFO_S, byRes, 1072, 1072, 1072, 1072) \
    S(QUORVA_CLOUD_DEV_POPUL_INFO_S, 8, 8, 8, 8) \
    A(QUORVA_CLOUD_DEV_POPUL_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_CLOUD_DEV_POPUL_INFO_S, dwDevTotal, 0, 0, 0, 0) \
    O(QUORVA_CLOUD_DEV_POPUL_INFO_S, dwDevOnline, 4, 4, 4, 4) \
    S(QUORVA_CLOUD_DISTRIBUTE_INFO_S, 76, 76, 76, 76) \
    A(QUORVA_CLOUD_DISTRIBUTE_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_CLOUD_DISTRIBUTE_INFO_S, dwEDF, 0, 0, 0, 0) \
    O(QUORVA_CLOUD_DISTRIBUTE_INFO_S, dwBL, 4, 4, 4, 4) \
    O(QUORVA_CLOUD_DISTRIBUTE_INFO_S, dwDM, 8, 8, 8, 8) \
    O(QUORVA_CLOUD_DISTRIBUTE_INFO_S, szDDC, 12, 12, 12, 12) \
    S(QUORVA_SHARE_USER_S, 388, 388, 388, 388) \
    A(QUORVA_SHARE_USER_S, 1, 1, 1, 1) \
    O(QUORVA_SHARE_USER_S, szShareUser, 0, 0, 0, 0) \
    O(QUORVA_SHARE_USER_S, byRes, 260, 260, 260, 260) \
    S(QUORVA_DEV_SHARE_INFO_S, 552, 540, 544, 552) \
    A(QUORVA_DEV_SHARE_INFO_S, 8, 4, 8, 8) \
    O(QUORVA_DEV_SHARE_INFO_S, dwShareFlag, 0, 0, 0, 0) \
    O(QUORVA_DEV_SHARE_INFO_S, llDevTime, 8, 4, 8, 8) \
    O(QUORVA_DEV_SHARE_INFO_S, szDevUserName, 16, 12, 16, 16) \
    O(QUORVA_DEV_SHARE_INFO_S, szSO, 276, 272, 276, 276) \
    O(QUORVA_DEV_SHARE_INFO_S, dwShareUserNum, 536, 532, 536, 536) \
    O(QUORVA_DEV_SHARE_INFO_S, pstShareUser, 544, 536, 540, 544) \
    S(QUORVA_SHARE_TARGET_S, 196, 196, 196, 196) \
    A(QUORVA_SHARE_TARGET_S, 4, 4, 4, 4) \
    O(QUORVA_SHARE_TARGET_S, szTargetName, 0, 0, 0, 0) \
    O(QUORVA_SHARE_TARGET_S, dwResult, 64, 64, 64, 64) \
    O(QUORVA_SHARE_TARGET_S, byRes, 68, 68, 68, 68) \
    S(QUORVA_DEV_SHARE_CFG_S, 800, 796, 796, 800) \
    A(QUORVA_DEV_SHARE_CFG_S, 8, 4, 4, 8) \
    O(QUORVA_DEV_SHARE_CFG_S, dwSdt, 0, 0, 0, 0) \
    O(QUORVA_DEV_SHARE_CFG_S, szDevUserAuth, 4, 4, 4, 4) \
    O(QUORVA_DEV_SHARE_CFG_S, szSd, 264, 264, 264, 264) \
    O(QUORVA_DEV_SHARE_CFG_S, szDevUserName, 524, 524, 524, 524) \
    O(QUORVA_DEV_SHARE_CFG_S, dwRes, 784, 784, 784, 784) \
    O(QUORVA_DEV_SHARE_CFG_S, dwSize, 788, 788, 788, 788) \
    O(QUORVA_DEV_SHARE_CFG_S, pstShareTarget, 792, 792, 792, 792) \
    S(QUORVA_BATCH_DEV_SHARE_ITEM_S, 408, 400, 400, 408) \
    A(QUORVA_BATCH_DEV_SHARE_ITEM_S, 8, 4, 4, 8) \
    O(QUORVA_BATCH_DEV_SHARE_ITEM_S, szDevUserName, 0, 0, 0, 0) \
    O(QUORVA_BATCH_DEV_SHARE_ITEM_S, dwRes, 260, 260, 260, 260) \
    O(QUORVA_BATCH_DEV_SHARE_ITEM_S, dwTargetNum, 264, 264, 264, 264) \
    O(QUORVA_BATCH_DEV_SHARE_ITEM_S, pstShareTarget, 272, 268, 268, 272) \
    O(QUORVA_BATCH_DEV_SHARE_ITEM_S, byRes, 280, 272, 272, 280) \
    S(QUORVA_BATCH_DEV_SHARE_LIST_S, 16, 12, 12, 16) \
    A(QUORVA_BATCH_DEV_SHARE_LIST_S, 8, 4, 4, 8) \
    O(QUORVA_BATCH_DEV_SHARE_LIST_S, dwOf, 0, 0, 0, 0) \
    O(QUORVA_BATCH_DEV_SHARE_LIST_S, dwDevNum, 4, 4, 4, 4) \
    O(QUORVA_BATCH_DEV_SHARE_LIST_S, pstDevShareItem, 8, 8, 8, 8) \
    S(QUORVA_SHARE_RECORD_S, 1368, 1368, 1368, 1368) \
    A(QUORVA_SHARE_RECORD_S, 8, 4, 8, 8) \
    O(QUORVA_SHARE_RECORD_S, llDevTime, 0, 0, 0, 0) \
    O(QUORVA_SHARE_RECORD_S, szStu, 8, 8, 8, 8) \
    O(QUORVA_SHARE_RECORD_S, szStm, 72, 72, 72, 72) \
    O(QUORVA_SHARE_RECORD_S, szSte, 136, 136, 136, 136) \
    O(QUORVA_SHARE_RECORD_S, szDevName, 200, 200, 200, 200) \
    O(QUORVA_SHARE_RECORD_S, szDevUserName, 460, 460, 460, 460) \
    O(QUORVA_SHARE_RECORD_S, szDu, 720, 720, 720, 720) \
    O(QUORVA_SHARE_RECORD_S, szSd, 980, 980, 980, 980) \
    O(QUORVA_SHARE_RECORD_S, byRes, 1240, 1240, 1240, 1240) \
    S(QUORVA_DEV_SHARE_RECORD_INFO_S, 100, 100, 100, 100) \
    A(QUORVA_DEV_SHARE_RECORD_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_DEV_SHARE_RECORD_INFO_S, szDevUserName, 0, 0, 0, 0) \
    O(QUORVA_DEV_SHARE_RECORD_INFO_S, szDevName, 64, 64, 64, 64) \
    O(QUORVA_DEV_SHARE_RECORD_INFO_S, dwRecordNum, 96, 96, 96, 96) \
    S(QUORVA_DEV_SHARE_RECORD_S, 1008, 996, 1008, 1008) \
    A(QUORVA_DEV_SHARE_RECORD_S, 8, 4, 8, 8) \
    O(QUORVA_DEV_SHARE_RECORD_S, szStu, 0, 0, 0, 0) \
    O(QUORVA_DEV_SHARE_RECORD_S, szStm, 260, 260, 260, 260) \
    O(QUORVA_DEV_SHARE_RECORD_S, szSte, 292, 292, 292, 292) \
    O(QUORVA_DEV_SHARE_RECORD_S, llSdt, 328, 324, 328, 328) \
    O(QUORVA_DEV_SHARE_RECORD_S, llSdte, 336, 332, 336, 336) \
    O(QUORVA_DEV_SHARE_RECORD_S, szSp, 344, 340, 344, 344) \
    O(QUORVA_DEV_SHARE_RECORD_S, llCh, 608, 600, 608, 608) \
    O(QUORVA_DEV_SHARE_RECORD_S, szSd, 616, 608, 616, 616) \
    O(QUORVA_DEV_SHARE_RECORD_S, szChn, 876, 868, 876, 876) \
    O(QUORVA_DEV_SHARE_RECORD_S, byRes, 940, 932, 940, 940) \
    S(QUORVA_DEV_CHANNEL_SHARE_S, 1208, 1204, 1208, 1208) \
    A(QUORVA_DEV_CHANNEL_SHARE_S, 8, 4, 8, 8) \
    O(QUORVA_DEV_CHANNEL_SHARE_S, szDevUserName, 0, 0, 0, 0) \
    O(QUORVA_DEV_CHANNEL_SHARE_S, szSt, 64, 64, 64, 64) \
    O(QUORVA_DEV_CHANNEL_SHARE_S, llSdt, 328, 324, 328, 328) \
    O(QUORVA_DEV_CHANNEL_SHARE_S, szSp, 336, 332, 336, 336) \
    O(QUORVA_DEV_CHANNEL_SHARE_S, szCh, 596, 592, 596, 596) \
    O(QUORVA_DEV_CHANNEL_SHARE_S, szChn, 628, 624, 628, 628) \
    O(QUORVA_DEV_CHANNEL_SHARE_S, szSd, 692, 688, 692, 692) \
    O(QUORVA_DEV_CHANNEL_SHARE_S, byRes, 952, 948, 952, 952) \
    O(QUORVA_DEV_CHANNEL_SHARE_S, szPasswd, 1080, 1076, 1080, 1080) \
    O(QUORVA_DEV_CHANNEL_SHARE_S, szUserName, 1144, 1140, 1144, 1144) \
    S(QUORVA_DEV_CHANNEL_SHARE_CANCEL_S, 288, 288, 288, 288) \
    A(QUORVA_DEV_CHANNEL_SHARE_CANCEL_S, 1, 1, 1, 1) \
    O(QUORVA_DEV_CHANNEL_SHARE_CANCEL_S, szOf, 0, 0, 0, 0) \
    O(QUORVA_DEV_CHANNEL_SHARE_CANCEL_S, szDevUserName, 32, 32, 32, 32) \
    O(QUORVA_DEV_CHANNEL_SHARE_CANCEL_S, szCh, 96, 96, 96, 96) \
    O(QUORVA_DEV_CHANNEL_SHARE_CANCEL_S, szSt, 128, 128, 128, 128) \
    O(QUORVA_DEV_CHANNEL_SHARE_CANCEL_S, szPasswd, 160, 160, 160, 160) \
    O(QUORVA_DEV_CHANNEL_SHARE_CANCEL_S, szUserName, 224, 224, 224, 224) \
    S(QUORVA_CHANNEL_SHARE_RESPONSE_S, 324, 324, 324, 324) \
    A(QUORVA_CHANNEL_SHARE_RESPONSE_S, 1, 1, 1, 1) \
    O(QUORVA_CHANNEL_SHARE_RESPONSE_S, szSu, 0, 0, 0, 0) \
    O(QUORVA_CHANNEL_SHARE_RESPONSE_S, szFr, 64, 64, 64, 64) \
    S(QUORVA_FIND_VIDEO_TIME_COND_S, 24, 20, 24, 24) \
    A(QUORVA_FIND_VIDEO_TIME_COND_S, 8, 4, 8, 8) \
    O(QUORVA_FIND_VIDEO_TIME_COND_S, dwChannelID, 0, 0, 0, 0) \
    O(QUORVA_FIND_VIDEO_TIME_COND_S, dBeginTime, 8, 4, 8, 8) \
    O(QUORVA_FIND_VIDEO_TIME_COND_S, dEndTime, 16, 12, 16, 16) \
    S(QUORVA_VIDEO_TIME_BLOCK_S, 144, 144, 144, 144) \
    A(QUORVA_VIDEO_TIME_BLOCK_S, 8, 4, 8, 8) \
    O(QUORVA_VIDEO_TIME_BLOCK_S, dBeginTime, 0, 0, 0, 0) \
    O(QUORVA_VIDEO_TIME_BLOCK_S, dEndTime, 8, 8, 8, 8) \
    O(QUORVA_VIDEO_TIME_BLOCK_S, byRes, 16, 16, 16, 16) \
    S(QUORVA_VIDEO_M3U8_INFO_S, 40, 32, 32, 40) \
    A(QUORVA_VIDEO_M3U8_INFO_S, 8, 4, 8, 8) \
    O(QUORVA_VIDEO_M3U8_INFO_S, dObjBeginTime, 0, 0, 0, 0) \
    O(QUORVA_VIDEO_M3U8_INFO_S, dObjEndTime, 8, 8, 8, 8) \
    O(QUORVA_VIDEO_M3U8_INFO_S, dExpire, 16, 16, 16, 16) \
    O(QUORVA_VIDEO_M3U8_INFO_S, dwM3u8Size, 24, 24, 24, 24) \
    O(QUORVA_VIDEO_M3U8_INFO_S, pszM3u8, 32, 28, 28, 32) \
    S(QUORVA_DEV_NAT_INFO_S, 2808, 2808, 2808, 2808) \
    A(QUORVA_DEV_NAT_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_DEV_NAT_INFO_S, adwLocalPort, 0, 0, 0, 0) \
    O(QUORVA_DEV_NAT_INFO_S, adwNatPort, 1020, 1020, 1020, 1020) \
    O(QUORVA_DEV_NAT_INFO_S, szIP, 2040, 2040, 2040, 2040) \
    O(QUORVA_DEV_NAT_INFO_S, szLocalIP, 2056, 2056, 2056, 2056) \
    O(QUORVA_DEV_NAT_INFO_S, szDu, 2072, 2072, 2072, 2072) \
    O(QUORVA_DEV_NAT_INFO_S, szDp, 2332, 2332, 2332, 2332) \
    O(QUORVA_DEV_NAT_INFO_S, szDeviceSN, 2396, 2396, 2396, 2396) \
    O(QUORVA_DEV_NAT_INFO_S, szStunIP, 2460, 2460, 2460, 2460) \
    O(QUORVA_DEV_NAT_INFO_S, szOnlineStatus, 2476, 2476, 2476, 2476) \
    O(QUORVA_DEV_NAT_INFO_S, szEk, 2508, 2508, 2508, 2508) \
    O(QUORVA_DEV_NAT_INFO_S, szEt, 2524, 2524, 2524, 2524) \
    O(QUORVA_DEV_NAT_INFO_S, szSm, 2540, 2540, 2540, 2540) \
    O(QUORVA_DEV_NAT_INFO_S, szCloudSrvUrl, 2548, 2548, 2548, 2548) \
    S(QUORVA_CONNECT_INFO_S, 44, 44, 44, 44) \
    A(QUORVA_CONNECT_INFO_S, 4, 4, 4, 4) \
    O(QUORVA_CONNECT_INFO_S, szIP, 0, 0, 0, 0) \
    O(QUORVA_CONNECT_INFO_S, szClientPublicIP, 16, 16, 16, 16) \
    O(QUORVA_CONNECT_INFO_S, dwActualConnectMode, 32, 32, 32, 32) \
    O(QUORVA_CONNECT_INFO_S, dwHttpPort, 36, 36, 36, 36) \
    O(QUORVA_CONNECT_INFO_S, dwRtspPort, 40, 40, 40, 40)

#ifdef QUORVA_LAYOUT_COMPILE_ONLY
/* A row that does not hold declares an array of negative size. */
#define CHECK_AT_COMPILE_TIME(name, got, ...) typedef char name[(got) == ABI_COLUMN(__VA_ARGS__) ? 1 : -1];
/* The record name is pasted into the typedef name, so the compiler's message for a failing row
   tells which record it was, for example size_of_QUORVA_SHARE_USER_S. The four columns travel as
   __VA_ARGS__ and are split again when ABI_COLUMN is expanded. */
#define S_STATIC(T, ...) CHECK_AT_COMPILE_TIME(size_of_##T, sizeof(T), __VA_ARGS__)
/* The prefix differs from that of the size rows because each record has both, and one typedef name
   cannot stand for two array types. */
#define A_STATIC(T, ...) CHECK_AT_COMPILE_TIME(align_of_##T, ALIGN_OF(T), __VA_ARGS__)
/* Record and field both go into the name. Field names such as byRes and szDevName occur in several
   records, so the field alone would give clashing typedefs. */
#define O_STATIC(T, field, ...) CHECK_AT_COMPILE_TIME(offset_of_##T##_##field, offsetof(T, field), __VA_ARGS__)
/* No semicolon follows, since each row brings its own. The conditional part ends right after this
   line, so the run-time table below is compiled in this build as well. */
LAYOUT_TABLE(S_STATIC, A_STATIC, O_STATIC)
#endif

/* One expected place, size or alignment, and what the compiler gave. */
struct layout_case {
    /* Points to a string literal built by the macros below, so it needs no storage or release of
       its own. */
    const char* what;
    size_t got;
    /* Holds the column of the ABI being compiled; the other three drop out in the preprocessor. */
    size_t want;
};

/* Each row becomes one initializer with its own trailing comma, which C also accepts after the
   last one. The row for QUORVA_BATCH_DEV_LIST_S turns into its label, the sizeof, and 16 on LP64
   or 8 on Win32. */
#define S_CASE(T, ...) {"sizeof " #T, sizeof(T), ABI_COLUMN(__VA_ARGS__)},
/* Takes the same arguments as S_CASE but measures with ALIGN_OF. A record can have the right size
   and still the wrong alignment, which would move it when it is placed inside another record. */
#define A_CASE(T, ...) {"alignment of " #T, ALIGN_OF(T), ABI_COLUMN(__VA_ARGS__)},
/* The label reads record.field, as in "QUORVA_VIDEO_M3U8_INFO_S.pszM3u8". A wrong array length
   shows at the next offset that moves. In QUORVA_DEV_SHARE_RECORD_S, szSp starts at 344 and takes
   260 bytes to 604, so llCh is aligned up to 608; on ILP32 Linux 340 + 260 = 600 needs no gap. */
#define O_CASE(T, field, ...) {#T "." #field, offsetof(T, field), ABI_COLUMN(__VA_ARGS__)},
/* The three macros must be passed in the order size, alignment, offset. The first two take the
   same arguments, so exchanging them would still compile and compare sizes with alignments. The
   array takes its length from the rows, so a new row needs no count to be changed. */
static const struct layout_case k_layout[] = {LAYOUT_TABLE(S_CASE, A_CASE, O_CASE)};

/* Every code of the header, named as its constant; QUORVA_ErrorName and QUORVA_ErrorText must
 * know each one. */
struct error_case {
    /* Unsigned, so that QUORVA_ERR_SYSTEM_FAIL is held as 4294967295 and not as -1. */
    unsigned int code;
    const char* name;
};
/* #c takes the spelling of the argument before any macro expansion, so the name is that of the
   constant and not its number. Passing the constant through another macro first could lose the
   name. */
#define ERR(c) {c, #c}
/* A code is covered only through its row here, so one added to the header needs a row as well. The
   order of the rows does not matter to the checks. */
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

/* Checks the name, the text and the uniqueness of each listed code, then the fallback name for
   codes not in use, and last the packed version number. A mismatch is printed and the loops go on. */
static void check_error_names(void)
{
    /* Numbers that must have no name. If one of them is given to a new error, it has to leave this
       array and get a row in k_errors. The last value is one below the all-ones code, so a test
       for "very large" in place of an exact match would show. */
    static const unsigned int unlisted[] = {2u, 3u, 13u, 106u, 402u, 4294967294u};
    size_t i, j;
    for (i = 0; i < sizeof(k_errors) / sizeof(k_errors[0]); ++i) {
        const char* text = QUORVA_ErrorText(k_errors[i].code);
        /* The spelling has to match the constant letter for letter, prefix included. */
        if (strcmp(QUORVA_ErrorName(k_errors[i].code), k_errors[i].name) != 0) {
            printf("FAIL QUORVA_ErrorName(%u): %s, expected %s\n", k_errors[i].code,
                   QUORVA_ErrorName(k_errors[i].code), k_errors[i].name);
            g_failed = 1;
        }
        /* 999 stands for an unknown code and must stay unused: a listed code whose text equals the
           text for 999 has no description of its own. The second half asks for a closing full stop
           and needs a text of at least one character for its index. */
        if (strcmp(text, QUORVA_ErrorText(999u)) == 0 || text[strlen(text) - 1] != '.') {
            printf("FAIL QUORVA_ErrorText(%s): \"%s\"\n", k_errors[i].name, text);
            g_failed = 1;
        }
        /* Compares with earlier rows only, so each pair is looked at once and no row meets itself.
           Row 0 has nothing to compare, row 2 is held against rows 0 and 1. Two constants with one
           number could not both get their own name back from QUORVA_ErrorName. */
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
    /* The version is packed with the minor number in bits 8 to 15 and the patch in the low 8 bits,
       so 1.2.3 would be 65536 + 512 + 3 = 66051. Minor and patch have to stay below 256, or they
       run into the next part. */
    check("QUORVA_VERSION_NUM", QUORVA_VERSION_NUM,
          (size_t)QUORVA_VERSION_MAJOR * 65536u + QUORVA_VERSION_MINOR * 256u + QUORVA_VERSION_PATCH);
}

int main(void)
{
    size_t i;

    /* Reads sizes and offsets fixed at compile time, so it needs nothing from the library and runs
       before any call into it. */
    for (i = 0; i < sizeof(k_layout) / sizeof(k_layout[0]); ++i) {
        check(k_layout[i].what, k_layout[i].got, k_layout[i].want);
    }
    /* After the loop i equals the number of rows. The line is printed whether or not rows failed,
       so it tells which column was used and not that all rows held. */
    printf("%lu layout rows checked for %s\n", (unsigned long)i, ABI_NAME);

    /* -1 must read as the all-ones 32-bit code. */
    check("QUORVA_ERR_SYSTEM_FAIL", QUORVA_ERR_SYSTEM_FAIL, (unsigned int)-1);

    /* Runs before QUORVA_Init, so names and texts have to be available without it. */
    check_error_names();

    /* Has to stay ahead of QUORVA_Init to see the starting value of the thread. Only the name and
       text lookups have been called so far, and the expected 0 means that they set no error, even
       for unknown codes. */
    check("QUORVA_GetLastError on a fresh thread", QUORVA_GetLastError(), 0u);
    /* The result is 1 on success. The cast to size_t lets check compare it, and a return of 0 or
       of a negative number fails alike. */
    check("QUORVA_Init", (size_t)QUORVA_Init(), 1u);
    /* Follows the successful start, so each start in this program has its matching cleanup. */
    check("QUORVA_Cleanup", (size_t)QUORVA_Cleanup(), 1u);
    /* 0 if everything held and 1 after any mismatch, which a test runner reads as pass or fail. */
    return g_failed;
}
