/*
 * Queues the input's replies, sets the login on a fresh object and makes one call, trapping when
 * the result fails IsHeaderCode.
 */
#include "reply_fuzz.h"

#include "ErrorCodes.h"
#include "fake_http.h"
#include "quorva_config.h"

namespace quorva_fuzz {

int RunReplies(const uint8_t* data, size_t size, ReplyCall call) {
    if (size == 0) return 0;
    const uint8_t byVariant = data[0];
    QueueReplies(data + 1, size - 1);
    ns_Zantor::CQuorvaBase base;
    if ((byVariant & 0x80) != 0) {
        base.setPresetFlag(1);
        base.setLoginInfo("http://127.0.0.1:9", QUORVA_PRESET_USER, "preset-password");
    } else {
        base.setLoginInfo("http://127.0.0.1:9", "fuzz-user", "fuzz-password");
    }
    // Bit 7 already chose the login: 0x83 gives the preset login and variant 3.
    Require(qtest::IsHeaderCode(static_cast<unsigned int>(call(base, static_cast<uint8_t>(byVariant & 0x7F))), false));
    return 0;
}

}  // namespace quorva_fuzz
