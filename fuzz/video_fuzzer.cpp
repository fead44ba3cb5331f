// Recording index and playlist: the time blocks of a channel and the M3U8 reply into a
// host buffer of a size the input picks (exactly that size, so a write past it is caught).
#include "reply_fuzz.h"

namespace {

int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    QUORVA_FIND_VIDEO_TIME_COND_S stCond{1, 1700000000.0, 1700003600.0};
    if (variant % 2 == 0) {
        ns_Zantor::CCloudVideoTimeBlockQryList list;
        return base.cloud().getCloudVideoTimeList(stCond, "SN0001", list);
    }
    static const int kSizes[] = {0, 1, 2, 16, 300};
    const int iSize = kSizes[(variant / 2) % 5];
    std::vector<char> vecBuf(static_cast<size_t>(iSize));
    QUORVA_VIDEO_M3U8_INFO_S stInfo{};
    stInfo.dwM3u8Size = iSize;
    stInfo.pszM3u8 = vecBuf.empty() ? nullptr : vecBuf.data();
    const int iRet = base.getCloudVideoM3u8Info(&stCond, "SN0001", &stInfo);
    if (iRet == 0 && iSize > 0) quorva_fuzz::Require(std::memchr(vecBuf.data(), '\0', vecBuf.size()) != nullptr);
    return iRet;
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
