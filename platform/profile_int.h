#pragma once

#include <cstdint>
#include <string_view>

// The number at the start of a settings value (UTF-8), read like the classic profile-integer
// call: full-width digits, signs and spaces count as their ASCII forms; leading blanks are
// skipped, then an optional sign and the decimal digits that follow, up to the first other
// character. A text without leading digits gives 0; a number beyond 32 bits gives the nearest
// 32-bit value instead of wrapping around into another one.
std::int32_t profileInt(std::string_view text);
