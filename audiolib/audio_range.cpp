#include "audiolib/audio_range.h"

#include <algorithm>
#include <cstring>

namespace audiolib {
namespace {

// A frame is taken as the start of the audio only when this many frames of one stream follow
// one another (or the run reaches the end of the data): a lone sync word inside junk is common.
constexpr std::size_t kConfirmingFrames = 3;

// The largest frame a header can describe: Layer II at 384 kbit/s and 32 kHz, padded.
constexpr std::size_t kLargestFrame = 1729;

bool hasText(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return at + n <= bytes.size() && std::memcmp(bytes.data() + at, text, n) == 0;
}

std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The header of a frame that starts at `at` and ends by `end`.
std::optional<MpegHeader> frameAt(std::span<const std::uint8_t> bytes, std::size_t at,
                                  std::size_t end) {
    if (at + 4 > end) {
        return std::nullopt;
    }
    auto header = parseMpegHeader(bytes.data() + at);
    if (!header || at + header->frameSize > end) {
        return std::nullopt;
    }
    return header;
}

bool startsRun(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end,
               const MpegHeader& first) {
    std::size_t p = at + first.frameSize;
    for (std::size_t n = 1; n < kConfirmingFrames; ++n) {
        if (p == end) {
            return true;
        }
        const auto next = frameAt(bytes, p, end);
        if (!next || !next->sameStreamAs(first)) {
            return false;
        }
        p += next->frameSize;
    }
    return true;
}

// The first confirmed frame at or after `from`, of the stream `like` when given.
std::optional<std::size_t> findRun(std::span<const std::uint8_t> bytes, std::size_t from,
                                   std::size_t end, const MpegHeader* like) {
    for (std::size_t p = from; p + 4 <= end; ++p) {
        if (bytes[p] != 0xFF) {
            continue;
        }
        const auto header = frameAt(bytes, p, end);
        if (header && (!like || header->sameStreamAs(*like)) && startsRun(bytes, p, end, *header)) {
            return p;
        }
    }
    return std::nullopt;
}

// ID3v1: 128 bytes starting with "TAG".
std::size_t id3v1Size(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end) {
    return end - begin >= 128 && hasText(bytes, end - 128, "TAG") ? 128 : 0;
}

// APE: a 32-byte footer "APETAGEX", version, size of items and footer, item count, flags (bit 31:
// a 32-byte header precedes the items).
std::size_t apeSize(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end) {
    if (end - begin < 32 || !hasText(bytes, end - 32, "APETAGEX")) {
        return 0;
    }
    const std::uint8_t* footer = bytes.data() + end - 32;
    const std::uint64_t size =
        littleEndian32(footer + 12) + ((littleEndian32(footer + 20) & 0x80000000u) ? 32 : 0);
    return size >= 32 && size <= end - begin ? static_cast<std::size_t>(size) : 0;
}

// Lyrics3 version 2: "LYRICSBEGIN" … six decimal digits giving the size up to them, "LYRICS200".
std::size_t lyrics3v2Size(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end) {
    if (end - begin < 15 + 11 || !hasText(bytes, end - 9, "LYRICS200")) {
        return 0;
    }
    std::size_t size = 0;
    for (std::size_t i = end - 15; i < end - 9; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') {
            return 0;
        }
        size = size * 10 + (bytes[i] - '0');
    }
    if (size + 15 > end - begin || !hasText(bytes, end - 15 - size, "LYRICSBEGIN")) {
        return 0;
    }
    return size + 15;
}

// Lyrics3 version 1: "LYRICSBEGIN" … "LYRICSEND", at most 5100 bytes of lyrics in between.
std::size_t lyrics3v1Size(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end) {
    if (end - begin < 20 || !hasText(bytes, end - 9, "LYRICSEND")) {
        return 0;
    }
    const std::size_t lowest = std::max(begin, end >= 5100 + 20 ? end - 5100 - 20 : 0);
    for (std::size_t p = end - 20 + 1; p-- > lowest;) {
        if (hasText(bytes, p, "LYRICSBEGIN")) {
            return end - p;
        }
    }
    return 0;
}

// True when a frame of `stream` ends exactly at `at`, or the audio begins there.
bool frameEndsAt(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t at,
                 const MpegHeader& stream) {
    if (at == begin) {
        return true;
    }
    const std::size_t lowest = at > begin + kLargestFrame ? at - kLargestFrame : begin;
    for (std::size_t q = lowest; q + 4 <= at; ++q) {
        if (bytes[q] != 0xFF) {
            continue;
        }
        const auto header = parseMpegHeader(bytes.data() + q);
        if (header && header->sameStreamAs(stream) && q + header->frameSize == at) {
            return true;
        }
    }
    return false;
}

// Where the last complete frame ends, found backwards from the end: the last header of the
// stream that a frame before it confirms. A frame it starts that runs past the end is cut short
// and left out. Nothing when no such header lies near the end.
std::optional<std::size_t> endFromTail(std::span<const std::uint8_t> bytes, std::size_t begin,
                                       std::size_t end, const MpegHeader& stream) {
    const std::size_t lowest =
        std::max(begin, end > 2 * kLargestFrame ? end - 2 * kLargestFrame : 0);
    for (std::size_t p = end - 4 + 1; p-- > lowest;) {
        if (bytes[p] != 0xFF) {
            continue;
        }
        const auto header = parseMpegHeader(bytes.data() + p);
        if (!header || !header->sameStreamAs(stream) || !frameEndsAt(bytes, begin, p, stream)) {
            continue;
        }
        return p + header->frameSize <= end ? p + header->frameSize : p;
    }
    return std::nullopt;
}

// Where the last complete frame ends, by walking every frame from the first; past a break it
// carries on only where a confirmed run of the same stream resumes.
std::size_t endByWalking(std::span<const std::uint8_t> bytes, std::size_t first, std::size_t end,
                         const MpegHeader& stream) {
    std::size_t p = first;
    std::size_t audioEnd = first;
    for (;;) {
        const auto frame = frameAt(bytes, p, end);
        if (frame && frame->sameStreamAs(stream)) {
            p += frame->frameSize;
            audioEnd = p;
            continue;
        }
        const auto resumed = findRun(bytes, p + 1, end, &stream);
        if (!resumed) {
            return audioEnd;
        }
        p = *resumed;
    }
}

} // namespace

std::size_t skipLeadingTags(std::span<const std::uint8_t> bytes) {
    std::size_t p = 0;
    // "ID3", major version, revision, flags (bit 4: a 10-byte footer follows), a 28-bit size.
    while (p + 10 <= bytes.size() && hasText(bytes, p, "ID3") && bytes[p + 3] != 0xFF &&
           bytes[p + 4] != 0xFF &&
           (bytes[p + 6] | bytes[p + 7] | bytes[p + 8] | bytes[p + 9]) < 0x80) {
        const std::size_t size = std::size_t(bytes[p + 6]) << 21 | std::size_t(bytes[p + 7]) << 14 |
                                 std::size_t(bytes[p + 8]) << 7 | std::size_t(bytes[p + 9]);
        const std::size_t footer = (bytes[p + 5] & 0x10) ? 10 : 0;
        p = std::min(bytes.size(), p + 10 + size + footer);
    }
    return p;
}

std::size_t trimTrailingTags(std::span<const std::uint8_t> bytes, std::size_t begin) {
    std::size_t end = bytes.size();
    for (;;) {
        const std::size_t tag =
            std::max({id3v1Size(bytes, begin, end), apeSize(bytes, begin, end),
                      lyrics3v2Size(bytes, begin, end), lyrics3v1Size(bytes, begin, end)});
        if (tag == 0) {
            return end;
        }
        end -= tag;
    }
}

std::optional<AudioRange> findAudioRange(std::span<const std::uint8_t> bytes) {
    const std::size_t begin = skipLeadingTags(bytes);
    const std::size_t end = trimTrailingTags(bytes, begin);
    const auto first = findRun(bytes, begin, end, nullptr);
    if (!first) {
        return std::nullopt;
    }
    AudioRange range{*first, end, *parseMpegHeader(bytes.data() + *first)};
    // Found from the end in a few kilobytes, whatever the clip's length; only a clip with junk
    // after its frames needs the walk over all of them.
    const auto tail = endFromTail(bytes, range.begin, end, range.first);
    range.end = tail ? *tail : endByWalking(bytes, range.begin, end, range.first);
    if (range.end <= range.begin) {
        return std::nullopt;
    }
    return range;
}

} // namespace audiolib
