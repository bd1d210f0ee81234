/*
 * Takes an MP3 file's bytes apart from both ends. Tags are first stripped from the back, which
 * fixes where the audio ends; then one position moves forward over ID3v2 tags, zero bytes and
 * junk, and from there from frame to frame by the length each header gives. What is found goes
 * into a single Layout, and reading stops with an error text at the first place where a header is
 * missing.
 */
#include "mp3_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <utility>

namespace mp3 {
namespace {

// Both tables are indexed by the header's four-bit field; parseHeader refuses 15 before looking
// up, so 15 entries are enough.
constexpr std::array<int, 15> kMpeg1Kbps{0,   32,  40,  48,  56,  64,  80, 96,
                                         112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> kLsfKbps{0,  8,  16, 24,  32,  40,  48, 56,
                                       64, 80, 96, 112, 128, 144, 160};

// The length test comes first, so an offset near or past the end gives false instead of a read
// beyond the data.
bool startsWith(std::span<const std::uint8_t> data, std::size_t offset, const char* text) {
    const std::size_t n = std::strlen(text);
    return offset + n <= data.size() && std::memcmp(data.data() + offset, text, n) == 0;
}

std::uint32_t littleEndian32(std::span<const std::uint8_t> data, std::size_t offset) {
    return std::uint32_t(data[offset]) | std::uint32_t(data[offset + 1]) << 8 |
           std::uint32_t(data[offset + 2]) << 16 | std::uint32_t(data[offset + 3]) << 24;
}

// Seven bits count in each byte: 00 00 1F 76 gives 31 * 128 + 118 = 4086, and with the 10-byte
// header a tag of 4096 bytes.
std::size_t syncsafe(std::span<const std::uint8_t> data, std::size_t offset) {
    return std::size_t(data[offset] & 0x7F) << 21 | std::size_t(data[offset + 1] & 0x7F) << 14 |
           std::size_t(data[offset + 2] & 0x7F) << 7 | std::size_t(data[offset + 3] & 0x7F);
}

// The Info or Xing mark stands right behind this block, so its length locates the mark: 4 + 32 =
// 36 bytes into an MPEG-1 stereo frame.
std::size_t sideInfoLength(const FrameHeader& h) {
    const bool mono = h.mode == Mode::Mono;
    if (h.version == Version::Mpeg1) {
        return mono ? 17 : 32;
    }
    return mono ? 9 : 17;
}

// The LAME tag follows the Info/Xing fields that the flags announce: frames, bytes, table of
// contents, quality. Its delay and padding are two 12-bit numbers 21 bytes in.
void readLameTag(std::span<const std::uint8_t> data, std::size_t tagAt, Layout& layout) {
    if (tagAt + 8 > data.size()) {
        return;
    }
    // The flags are a big-endian word after the four-letter mark; its last byte holds all four
    // bits used here. With all set, the LAME tag starts 8 + 4 + 4 + 100 + 4 = 120 bytes after the
    // mark.
    const std::uint8_t flags = data[tagAt + 7];
    const std::size_t lame = tagAt + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) +
                             (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    if (lame + 36 > data.size() || !startsWith(data, lame, "LAME")) {
        return;
    }
    // Bytes 24 03 E8 give 0x240 = 576 samples of delay and 0x3E8 = 1000 of padding.
    const std::uint32_t both = std::uint32_t(data[lame + 21]) << 16 |
                               std::uint32_t(data[lame + 22]) << 8 | data[lame + 23];
    layout.encoderDelay = static_cast<int>(both >> 12);
    layout.encoderPadding = static_cast<int>(both & 0xFFF);
}

// Strips ID3v1, Lyrics3 v2 and APE tags from the end, last first; returns where the audio ends.
std::size_t readTrailing(std::span<const std::uint8_t> data, std::string& trailing) {
    std::size_t end = data.size();
    std::vector<std::string> found;
    // Each check looks only at the end left by the one before, so the order must mirror the
    // file's: ID3v1 outermost, then Lyrics3, then APE.
    if (end >= 128 && startsWith(data, end - 128, "TAG")) {
        found.push_back("id3v1");
        end -= 128;
    }
    // The tag closes with six digits and this nine-letter mark, 15 bytes that the size in the
    // digits leaves out.
    if (end >= 15 && startsWith(data, end - 9, "LYRICS200")) {
        const std::string digits(data.begin() + static_cast<std::ptrdiff_t>(end - 15),
                                 data.begin() + static_cast<std::ptrdiff_t>(end - 9));
        const std::size_t size = std::stoul(digits);
        if (size + 15 <= end && startsWith(data, end - 15 - size, "LYRICSBEGIN")) {
            found.push_back("lyrics3");
            end -= 15 + size;
        }
    }
    if (end >= 32 && startsWith(data, end - 32, "APETAGEX")) {
        // The size counts the items and the 32-byte footer but not a header, which the top flag
        // bit announces and which adds 32 more.
        const std::size_t size = littleEndian32(data, end - 20);
        const bool hasHeader = (littleEndian32(data, end - 12) & 0x80000000U) != 0;
        const std::size_t total = size + (hasHeader ? 32 : 0);
        if (total <= end) {
            found.push_back("ape");
            end -= total;
        }
    }
    std::string joined;
    // The tags were found back to front; walking in reverse names them in file order, as in
    // "ape+id3v1".
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        if (!joined.empty()) {
            joined.push_back('+');
        }
        joined.append(*it);
    }
    if (joined.empty()) {
        joined.push_back('-');
    }
    trailing = std::move(joined);
    return end;
}

// A frame header here whose frame is followed by another header (or by the end of the audio).
bool frameChainStarts(std::span<const std::uint8_t> data, std::size_t offset, std::size_t end) {
    // Eleven set bits also turn up by chance in other bytes, so one header alone is not taken as
    // the start of the audio.
    const auto first = parseHeader(data, offset);
    if (!first) {
        return false;
    }
    const std::size_t next = offset + first->length;
    return next >= end || parseHeader(data.first(end), next).has_value();
}

} // namespace

std::optional<FrameHeader> parseHeader(std::span<const std::uint8_t> data, std::size_t offset) {
    if (offset + 4 > data.size()) {
        return std::nullopt;
    }
    const std::uint32_t h = std::uint32_t(data[offset]) << 24 |
                            std::uint32_t(data[offset + 1]) << 16 |
                            std::uint32_t(data[offset + 2]) << 8 | std::uint32_t(data[offset + 3]);
    const std::uint32_t versionBits = (h >> 19) & 3;
    const std::uint32_t layerBits = (h >> 17) & 3;
    const std::uint32_t bitrateIndex = (h >> 12) & 15;
    const std::uint32_t rateIndex = (h >> 10) & 3;
    // Bit rate index 0 leaves the rate open, so no frame length could be worked out; the other
    // values refused are reserved, invalid or another layer.
    if ((h >> 21) != 0x7FF || versionBits == 1 || layerBits != 1 || bitrateIndex == 0 ||
        bitrateIndex == 15 || rateIndex == 3) {
        return std::nullopt;
    }
    FrameHeader f{};
    f.version = versionBits == 3   ? Version::Mpeg1
                : versionBits == 2 ? Version::Mpeg2
                                   : Version::Mpeg25;
    constexpr std::array<int, 3> kBase{44100, 48000, 32000};
    const int divisor = f.version == Version::Mpeg1 ? 1 : f.version == Version::Mpeg2 ? 2 : 4;
    f.sampleRate = kBase[rateIndex] / divisor;
    f.kbps = (f.version == Version::Mpeg1 ? kMpeg1Kbps : kLsfKbps)[bitrateIndex];
    f.padding = ((h >> 9) & 1) != 0;
    f.mode = static_cast<Mode>((h >> 6) & 3);
    // The coefficient is samples per frame over 8. At 128 kbps and 44100 Hz, 144 * 128000 / 44100
    // is cut to 417 bytes, or 418 with the padding byte.
    const int coefficient = f.version == Version::Mpeg1 ? 144 : 72;
    f.length =
        static_cast<std::size_t>(coefficient * f.kbps * 1000 / f.sampleRate) + (f.padding ? 1 : 0);
    f.samples = f.version == Version::Mpeg1 ? 1152 : 576;
    return f;
}

double Layout::seconds() const {
    if (frames.empty()) {
        return 0.0;
    }
    // The first frame's form stands for all: 100 frames of 1152 samples at 44100 Hz last 2.61 s.
    return static_cast<double>(frames.size()) * frames.front().samples / frames.front().sampleRate;
}

std::vector<int> Layout::bitrates() const {
    std::set<int> rates;
    for (const auto& f : frames) {
        rates.insert(f.kbps);
    }
    return {rates.begin(), rates.end()};
}

Layout readLayout(std::span<const std::uint8_t> data) {
    Layout layout;
    layout.bytes = data.size();
    // This must run first, since the loops below take end as the limit of the audio.
    const std::size_t end = readTrailing(data, layout.trailing);
    std::size_t pos = 0;
    while (pos + 10 <= end && startsWith(data, pos, "ID3")) {
        const int version = data[pos + 3];
        // The stored size leaves out the 10-byte header. Should a tag claim more than the file
        // holds, pos passes end, the later loops are skipped and the error becomes "no audio
        // frames".
        std::size_t size = syncsafe(data, pos + 6) + 10;
        if (version == 4 && (data[pos + 5] & 0x10) != 0) {
            size += 10; // footer
        }
        layout.id3v2.push_back({version, size});
        pos += size;
    }
    while (pos < end && data[pos] == 0) {
        ++layout.zeroBytes;
        ++pos;
    }
    const std::size_t junkStart = pos;
    // If no frame chain is found, everything up to end counts as junk.
    while (pos < end && !frameChainStarts(data, pos, end)) {
        ++pos;
    }
    layout.junkBytes = pos - junkStart;
    bool first = true;
    while (pos < end) {
        const auto frame = parseHeader(data.first(end), pos);
        if (!frame) {
            layout.error = "no frame header at byte " + std::to_string(pos);
            break;
        }
        if (first) {
            first = false;
            // Only the first frame can be an Info or Xing frame. It is stepped over without
            // entering frames, so it adds nothing to seconds().
            const std::size_t tagAt = pos + 4 + sideInfoLength(*frame);
            if (startsWith(data, tagAt, "Info") || startsWith(data, tagAt, "Xing")) {
                layout.infoFrame = startsWith(data, tagAt, "Info");
                readLameTag(data, tagAt, layout);
                pos += frame->length;
                continue;
            }
        }
        layout.frames.push_back(*frame);
        if (pos + frame->length > end) {
            layout.lastFrameCut = true;
        }
        pos += frame->length;
    }
    if (layout.frames.empty() && layout.error.empty()) {
        layout.error = "no audio frames";
    }
    return layout;
}

} // namespace mp3
