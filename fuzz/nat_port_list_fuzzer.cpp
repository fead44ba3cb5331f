// The NAT port lists: names, device-side and mapped ports as three input lines.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "CloudBase.h"

using ns_Zantor::CCloudBase;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string astrText[3];
    size_t dwPart = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' && dwPart < 2) {
            ++dwPart;
        } else {
            astrText[dwPart] += static_cast<char>(data[i]);
        }
    }

    QUORVA_DEV_NAT_INFO_S stInfo;
    std::memset(&stInfo, 0xA5, sizeof(stInfo));
    const QUORVA_DEV_NAT_INFO_S stBefore = stInfo;
    const int iRet =
        CCloudBase::DecodeNatPortList(astrText[0].c_str(), astrText[1].c_str(), astrText[2].c_str(), &stInfo);
    // A mismatch leaves the record as it was; success replaces both arrays, unknown slots 0.
    if (iRet != 0 && (iRet != 13 || std::memcmp(&stInfo, &stBefore, sizeof(stInfo)) != 0)) __builtin_trap();
    if (iRet == 0 && (stInfo.adwLocalPort[10] != 0 || stInfo.adwNatPort[QUORVA_MAX_NAT_PORT - 1] != 0))
        __builtin_trap();

    for (const std::string& strText : astrText) {
        const uint32_t dwIndex = CCloudBase::GetNatPortIndex(strText.c_str());
        if (dwIndex >= 10 && dwIndex != 255) __builtin_trap();
    }
    return 0;
}
