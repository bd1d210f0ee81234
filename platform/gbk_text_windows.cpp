#include "platform/gbk_text.h"
#include "platform/wide_text_windows.h"

#include <algorithm>
#include <climits>
#include <windows.h>

// GBK is code page 936 on Windows, with the euro sign as the single byte 0x80. The system's
// converter maps the pairs GBK leaves unassigned to private-use characters; both directions below
// treat those as no character, so that a byte that starts no GBK character reads as U+FFFD here
// as everywhere else.

namespace {

constexpr UINT kGbkCodePage = 936;
constexpr unsigned char kEuroByte = 0x80;
constexpr std::string_view kEuro = "\xE2\x82\xAC";        // U+20AC
constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isLeadByte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

bool isTrailByte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// The one character of the two bytes at `pair` in UTF-16, or 0 when the code page has none for
// them.
wchar_t decodePair(const char* pair) {
    wchar_t wide[2] = {};
    const int got = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, pair, 2, wide, 2);
    if (got != 1) {
        return 0;
    }
    // Unassigned pairs come back as the code page's private-use characters.
    if (wide[0] >= 0xE000 && wide[0] <= 0xF8FF) {
        return 0;
    }
    return wide[0];
}

} // namespace

std::optional<std::string> encodeGbk(std::string_view utf8) {
    if (isAscii(utf8)) {
        return std::string(utf8);
    }
    const std::wstring wide = wideFromUtf8(utf8);
    if (wide.empty() || wide.size() > INT_MAX / 2) {
        return std::nullopt;
    }
    const int length = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int needed = WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                                           nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string gbk(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, gbk.data(), needed,
                        nullptr, &usedDefault);
    if (usedDefault) {
        return std::nullopt;
    }
    // The code page writes private-use characters as pairs GBK does not assign: such text could
    // not be read back as it was written.
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const auto byte = static_cast<unsigned char>(gbk[i]);
        if (byte < 0x80 || byte == kEuroByte) {
            continue;
        }
        if (!isLeadByte(byte) || i + 1 >= gbk.size() || decodePair(&gbk[i]) == 0) {
            return std::nullopt;
        }
        ++i;
    }
    return gbk;
}

GbkDecoder::GbkDecoder() = default;

GbkDecoder::~GbkDecoder() = default;

std::string GbkDecoder::decode(std::string_view gbk) {
    if (isAscii(gbk)) {
        return std::string(gbk);
    }
    std::string out;
    out.reserve(gbk.size() * 3 / 2);
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const auto byte = static_cast<unsigned char>(gbk[i]);
        if (byte < 0x80) {
            out += gbk[i];
            continue;
        }
        if (byte == kEuroByte) {
            out += kEuro;
            continue;
        }
        wchar_t character = 0;
        if (isLeadByte(byte) && i + 1 < gbk.size() &&
            isTrailByte(static_cast<unsigned char>(gbk[i + 1]))) {
            character = decodePair(&gbk[i]);
        }
        if (character == 0) {
            // An invalid or cut-off character: replace its first byte and go on after it.
            out += kReplacement;
            continue;
        }
        out += utf8FromWide(std::wstring_view(&character, 1));
        ++i;
    }
    return out;
}
