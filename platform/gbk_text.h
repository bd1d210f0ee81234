#pragma once

#include <optional>
#include <string>
#include <string_view>
#ifndef _WIN32
#include <iconv.h>
#endif

// The settings file keeps its names and values in GBK; the program's text is UTF-8.
// These two conversions are the only place where the two meet.

// UTF-8 to GBK. Gives nothing when the text is not valid UTF-8 or holds a character
// that GBK cannot express, so that nothing is ever written half-converted.
std::optional<std::string> encodeGbk(std::string_view utf8);

// GBK to UTF-8 for reading a file of unknown quality: every byte that does not start a valid
// GBK character becomes U+FFFD, so the result is always valid UTF-8 and keeps the shape of
// the input (brackets, equals signs and blanks outside multi-byte characters stay where they
// were). One decoder serves many lines; it is not shared between threads.
class GbkDecoder {
public:
    GbkDecoder();
    ~GbkDecoder();
    GbkDecoder(const GbkDecoder&) = delete;
    GbkDecoder& operator=(const GbkDecoder&) = delete;

    std::string decode(std::string_view gbk);

private:
#ifndef _WIN32
    iconv_t cd_;
#endif
};
