// UTF-8 <-> UTF-16 for the Windows files of the platform layer.
#ifndef QUORVA_PLATFORM_WIDE_PATH_H
#define QUORVA_PLATFORM_WIDE_PATH_H

#include <string>

namespace ns_Zantor {
namespace platform {

// Empty for a null, empty or ill-formed input.
std::wstring WidenUtf8(const char* psz);
std::string NarrowToUtf8(const wchar_t* psz, size_t len);

}  // namespace platform
}  // namespace ns_Zantor

#endif
