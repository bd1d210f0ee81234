/*
 * Pulls a handful of header fields out of PNG, GIF, JPEG and ICO bytes without decoding any
 * pixels. A function wraps its span in a Reader, shows with has or matches that a field lies
 * inside the data, then reads it in the format's byte order: big-endian for PNG and JPEG,
 * little-endian for GIF and ICO. PNG needs one look at fixed offsets, GIF and JPEG walk from block
 * to block, and ICO follows its directory to the images. A walk that breaks off gives nullopt, not
 * the facts gathered so far.
 */
#include "tests/assets_pictures/picture_headers.h"

#include <algorithm>
#include <array>

namespace picture_headers {
namespace {

// Reads numbers at offsets that are checked against the data first.
class Reader {
public:
    explicit Reader(Bytes data)
        : data_(data) {}

    // Written as a subtraction because at + count could wrap for offsets taken from a file. The
    // first test keeps the subtraction from wrapping in turn: with 100 bytes, (90, 10) fits, (90,
    // 11) does not, and (101, 0) stops at the first test.
    bool has(std::size_t at, std::size_t count) const {
        return at <= data_.size() && count <= data_.size() - at;
    }
    // This and the number readers below do no check of their own; call has for the full width
    // first.
    std::uint8_t u8(std::size_t at) const { return data_[at]; }
    std::uint32_t be16(std::size_t at) const {
        return std::uint32_t(data_[at]) << 8 | data_[at + 1];
    }
    std::uint32_t be32(std::size_t at) const { return be16(at) << 16 | be16(at + 2); }
    std::uint32_t le16(std::size_t at) const {
        return std::uint32_t(data_[at + 1]) << 8 | data_[at];
    }
    std::uint32_t le32(std::size_t at) const { return le16(at + 2) << 16 | le16(at); }
    bool matches(std::size_t at, std::span<const std::uint8_t> text) const {
        return has(at, text.size()) && std::equal(text.begin(), text.end(), data_.begin() + at);
    }
    std::size_t size() const { return data_.size(); }

private:
    Bytes data_;
};

// N counts the literal's closing zero, which is no part of the file's text, hence N - 1.
template <std::size_t N> std::span<const std::uint8_t> text(const char (&s)[N]) {
    return {reinterpret_cast<const std::uint8_t*>(s), N - 1};
}

// The offset just past a chain of GIF data sub-blocks starting at at, if it ends in the data.
std::optional<std::size_t> skipSubBlocks(const Reader& r, std::size_t at) {
    // A sub-block is a length byte and that many bytes; a zero length ends the chain. With 03 a b
    // c 00 at offset 10, the walk goes to 14 and the result is 15.
    while (r.has(at, 1) && r.u8(at) != 0) {
        at += 1 + r.u8(at);
    }
    // The loop also stops when the data runs out, which must not pass for a proper end.
    if (!r.has(at, 1)) {
        return std::nullopt;
    }
    return at + 1;
}

// Bit 7 says whether a table is present and the low three bits give its size, at 3 bytes a colour:
// 0x87 means 256 colours, 768 bytes.
std::size_t colourTableBytes(std::uint8_t flags) {
    return (flags & 0x80) ? 3u * (2u << (flags & 7)) : 0;
}

} // namespace

std::optional<PngHeader> readPng(Bytes data) {
    const Reader r(data);
    static constexpr std::array<std::uint8_t, 8> signature{0x89, 'P',  'N',  'G',
                                                           '\r', '\n', 0x1a, '\n'};
    // IHDR must be the first chunk: its length, 13, at 8, its type at 12 and its fields from 16.
    // The 21 bytes checked cover all three, and the check has to come before be32(8).
    if (!r.matches(0, signature) || !r.has(8, 8 + 13) || r.be32(8) != 13 ||
        !r.matches(12, text("IHDR"))) {
        return std::nullopt;
    }
    return PngHeader{r.be32(16), r.be32(20), r.u8(24), r.u8(25)};
}

std::optional<GifFacts> readGif(Bytes data) {
    const Reader r(data);
    if (!r.matches(0, text("GIF89a")) || !r.has(6, 7)) {
        return std::nullopt;
    }
    GifFacts facts{int(r.le16(6)), int(r.le16(8)), {}, std::nullopt};
    // The 6-byte signature and the 7-byte screen descriptor, then the global colour table if there
    // is one.
    std::size_t at = 13 + colourTableBytes(r.u8(10));
    // A delay stands in an extension ahead of its image, so it is held until the next image takes
    // it. An image without one records -1.
    int pendingDelay = -1;
    while (r.has(at, 1)) {
        const std::uint8_t introducer = r.u8(at);
        // Stays empty for a block that is unknown or too short, which ends the read below.
        std::optional<std::size_t> next;
        // The trailer is the one way to succeed; data that ends without it gives nothing.
        if (introducer == 0x3b) {
            return facts;
        }
        if (introducer == 0x21 && r.has(at, 2)) {
            const std::uint8_t label = r.u8(at + 1);
            if (label == 0xf9 && r.has(at, 8)) {
                pendingDelay = int(r.le16(at + 4));
            } else if (label == 0xff && r.matches(at + 2, text("\x0bNETSCAPE2.0\x03\x01")) &&
                       r.has(at + 16, 2)) {
                facts.loopCount = int(r.le16(at + 16));
            }
            next = skipSubBlocks(r, at + 2);
        } else if (introducer == 0x2c && r.has(at, 10)) {
            facts.delays.push_back(pendingDelay);
            pendingDelay = -1;
            // Past the 10-byte image descriptor, any local colour table and the single byte of LZW
            // code size lie the image's sub-blocks.
            next = skipSubBlocks(r, at + 10 + colourTableBytes(r.u8(at + 9)) + 1);
        }
        if (!next) {
            return std::nullopt;
        }
        at = *next;
    }
    return std::nullopt;
}

std::optional<JpegFrame> readJpeg(Bytes data) {
    const Reader r(data);
    if (!r.has(0, 2) || r.u8(0) != 0xff || r.u8(1) != 0xd8) {
        return std::nullopt;
    }
    // The check above guarantees the two bytes read here. Anything after the end marker makes this
    // false.
    const bool endsWithEoi = r.u8(r.size() - 2) == 0xff && r.u8(r.size() - 1) == 0xd9;
    std::size_t at = 2;
    while (r.has(at, 4) && r.u8(at) == 0xff) {
        const std::uint8_t marker = r.u8(at + 1);
        const std::size_t length = r.be16(at + 2);
        // 0xc4, 0xc8 and 0xcc lie in the range of frame markers but are not frames: Huffman
        // tables, a reserved code and arithmetic coding conditions.
        const bool isFrame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (isFrame && r.has(at + 4, 6)) {
            return JpegFrame{marker - 0xc0,     int(r.be16(at + 7)), int(r.be16(at + 5)),
                             int(r.u8(at + 9)), int(r.u8(at + 4)),   endsWithEoi};
        }
        // Scan data follows 0xda, so a frame header can no longer come first; a length below 2
        // would not even cover its own two bytes.
        if (marker == 0xda || length < 2) {
            return std::nullopt;
        }
        // The length counts itself but not the marker: a segment at 2 with length 16 leads to 20.
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<IcoFacts> readIco(Bytes data) {
    const Reader r(data);
    if (!r.has(0, 6) || r.le16(0) != 0 || r.le16(2) != 1) {
        return std::nullopt;
    }
    IcoFacts facts;
    const std::size_t count = r.le16(4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        if (!r.has(entry, 16)) {
            return std::nullopt;
        }
        IcoImage image{};
        // The directory has one byte for each side, so 256 is stored as 0.
        image.width = r.u8(entry) ? r.u8(entry) : 256;
        image.height = r.u8(entry + 1) ? r.u8(entry + 1) : 256;
        image.bitCount = int(r.le16(entry + 6));
        image.bytesInRes = r.le32(entry + 8);
        image.offset = r.le32(entry + 12);
        // The second test covers the bitmap header fields read below, even if the entry claims
        // fewer than 16 bytes.
        if (!r.has(image.offset, image.bytesInRes) || !r.has(image.offset, 16)) {
            return std::nullopt;
        }
        image.infoHeaderSize = r.le32(image.offset);
        image.bitmapWidth = std::int32_t(r.le32(image.offset + 4));
        image.bitmapHeight = std::int32_t(r.le32(image.offset + 8));
        image.bitmapBitCount = int(r.le16(image.offset + 14));
        facts.images.push_back(image);
    }
    return facts;
}

} // namespace picture_headers
