#include "platform/profile_int.h"

#include <algorithm>
#include <limits>

namespace {

// The next character of `text` in its ASCII form when it has one that matters here (a digit,
// a sign or a blank, full-width or not), 0 otherwise; `length` is its length in bytes.
char asciiForm(std::string_view text, std::size_t& length) {
    length = 1;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) < 0x80) {
        return text[0];
    }
    if (text.size() >= 3 && byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
        length = 3;
        return ' '; // U+3000 ideographic space
    }
    if (text.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBC) {
        length = 3;
        if (byte(2) >= 0x90 && byte(2) <= 0x99) {
            return static_cast<char>('0' + byte(2) - 0x90); // U+FF10 … U+FF19
        }
        if (byte(2) == 0x8B) {
            return '+'; // U+FF0B
        }
        if (byte(2) == 0x8D) {
            return '-'; // U+FF0D
        }
    }
    return 0;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::int32_t profileInt(std::string_view text) {
    std::size_t length = 0;
    const auto next = [&]() { return text.empty() ? '\0' : asciiForm(text, length); };
    while (isBlank(next())) {
        text.remove_prefix(length);
    }
    bool negative = false;
    if (const char sign = next(); sign == '+' || sign == '-') {
        negative = sign == '-';
        text.remove_prefix(length);
    }
    // Counted in 64 bits and held just beyond the 32-bit range, which no digit can overflow.
    constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (char digit = next(); digit >= '0' && digit <= '9'; digit = next()) {
        magnitude = std::min(magnitude * 10 + (digit - '0'), kCap);
        text.remove_prefix(length);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
