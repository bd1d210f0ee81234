#include "platform/gbk_text.h"

#include <algorithm>
#include <cerrno>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1); // what iconv_open gives on failure
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";   // U+FFFD

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Converts as much of `in` as iconv accepts, appending to `out`; returns iconv's result
// and leaves `in` at the first byte it could not convert.
std::size_t convertSome(iconv_t cd, std::string_view& in, std::string& out) {
    // A GBK byte never needs more than three bytes of UTF-8, and no UTF-8 byte more than
    // one of GBK, so three times the input always fits.
    const std::size_t start = out.size();
    out.resize(start + 3 * in.size() + 4);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = out.data() + start;
    std::size_t outLeft = out.size() - start;
    const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.resize(out.size() - outLeft);
    in.remove_prefix(in.size() - inLeft);
    return result;
}

} // namespace

std::optional<std::string> encodeGbk(std::string_view utf8) {
    if (isAscii(utf8)) {
        return std::string(utf8);
    }
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == kNoConverter) {
        return std::nullopt;
    }
    std::string out;
    const std::size_t result = convertSome(cd, utf8, out);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1) || !utf8.empty()) {
        return std::nullopt;
    }
    return out;
}

GbkDecoder::GbkDecoder()
    : cd_(iconv_open("UTF-8", "GBK")) {}

GbkDecoder::~GbkDecoder() {
    if (cd_ != kNoConverter) {
        iconv_close(cd_);
    }
}

std::string GbkDecoder::decode(std::string_view gbk) {
    if (isAscii(gbk)) {
        return std::string(gbk);
    }
    std::string out;
    if (cd_ == kNoConverter) {
        // Without a converter only the ASCII bytes can be trusted.
        for (char c : gbk) {
            if (static_cast<unsigned char>(c) < 0x80) {
                out += c;
            } else {
                out += kReplacement;
            }
        }
        return out;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (!gbk.empty()) {
        if (convertSome(cd_, gbk, out) != static_cast<std::size_t>(-1) || gbk.empty()) {
            break;
        }
        // An invalid or cut-off character: replace its first byte and go on after it.
        out += kReplacement;
        gbk.remove_prefix(1);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}
