#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Readers of the few header facts the program relies on in its embedded pictures. Each reader
// checks every offset against the data and gives nothing for a file it cannot follow.
namespace picture_headers {

using Bytes = std::span<const std::uint8_t>;

struct PngHeader {
    std::uint32_t width;
    std::uint32_t height;
    int bitDepth;
    int colourType;
};
std::optional<PngHeader> readPng(Bytes data);

struct GifFacts {
    int width;
    int height;
    std::vector<int> delays;      // in hundredths of a second, one per frame
    std::optional<int> loopCount; // from the NETSCAPE2.0 extension
};
std::optional<GifFacts> readGif(Bytes data);

struct JpegFrame {
    int sofType; // 0 baseline, 2 progressive
    int width;
    int height;
    int components;
    int precision;
    bool endsWithEoi;
};
std::optional<JpegFrame> readJpeg(Bytes data);

struct IcoImage {
    int width;
    int height;
    int bitCount;
    std::uint32_t bytesInRes;
    std::uint32_t offset;
    std::uint32_t infoHeaderSize;
    std::int32_t bitmapWidth;
    std::int32_t bitmapHeight; // twice the image height: colour rows, then the AND mask
    int bitmapBitCount;
};
struct IcoFacts {
    std::vector<IcoImage> images;
};
std::optional<IcoFacts> readIco(Bytes data);

} // namespace picture_headers
