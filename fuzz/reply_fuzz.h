// Shared harness of the reply-reader targets. The fuzz build links fake_http.cpp in place of
// the libcurl transport: every exchange takes the next reply of the input instead.
//
// Input: byte 0 picks the variant (bit 7: the login is the preset no-account login, which
// renews its credentials when refused); the rest is split at NUL bytes into the replies of
// the exchanges in turn. A reply starting with \x01 answers HTTP 401, \x02 times out; once
// the replies run out every exchange finds the server unreachable.
#ifndef QUORVA_FUZZ_REPLY_FUZZ_H
#define QUORVA_FUZZ_REPLY_FUZZ_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QueryList.h"
#include "QuorvaBase.h"

namespace quorva_fuzz {

// One call on a fresh login; returns the library code.
using ReplyCall = int (*)(ns_Zantor::CQuorvaBase& base, uint8_t variant);

int RunReplies(const uint8_t* data, size_t size, ReplyCall call);

// Traps unless the condition holds: the fuzzer reports it as a crash.
inline void Require(bool bCondition) {
    if (!bCondition) __builtin_trap();
}

// A text field the reader wrote must stay terminated within its size.
template <size_t N>
void RequireTerminated(const char (&field)[N]) {
    Require(std::memchr(field, '\0', N) != nullptr);
}

// Bytes a failed call must leave as they were.
template <class T>
void Poison(T& record) {
    std::memset(&record, 0xA5, sizeof(record));
}
template <class T>
bool IsPoisoned(const T& record) {
    T copy;
    Poison(copy);
    return std::memcmp(&copy, &record, sizeof(record)) == 0;
}

}  // namespace quorva_fuzz

#define QUORVA_REPLY_FUZZER(call)                                             \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        return quorva_fuzz::RunReplies(data, size, call);                     \
    }

#endif
