// The replies the fuzz build's transport hands out (fake_http.cpp).
#ifndef QUORVA_FUZZ_FAKE_HTTP_H
#define QUORVA_FUZZ_FAKE_HTTP_H

#include <cstddef>
#include <cstdint>

namespace quorva_fuzz {

constexpr size_t kMaxReplies = 8;

// Splits the bytes at NUL into at most kMaxReplies replies, handed out from the first.
void QueueReplies(const uint8_t* data, size_t size);

}  // namespace quorva_fuzz

#endif
