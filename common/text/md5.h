// MD5 digests as lower-case hex text: the password hashes of the login and DDNS requests.
#ifndef QUORVA_TEXT_MD5_H
#define QUORVA_TEXT_MD5_H

#include <cstddef>
#include <string>

namespace ns_Zantor {

// MD5 (RFC 1321) as 32 lower-case hex characters and a NUL into pszOut (>= 33 bytes).
void Md5Hex(const void* pData, size_t len, char* pszOut);
std::string Md5Hex(const std::string& text);

}  // namespace ns_Zantor

#endif
