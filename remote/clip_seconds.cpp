/*
 * Works out how long an MP3 clip plays by adding up its Layer III frames, without decoding audio.
 * ClipSeconds starts behind a leading ID3 tag, measured by afterTag, and walks from header to
 * header, with frameAt giving each frame's size, samples and rate.
 */
#include "remote/clip_seconds.h"

#include <array>
#include <cstddef>

namespace {

struct Frame {
    std::size_t bytes;
    int samples;
    int rate;
};

constexpr std::array<int, 16> kMpeg1Kbps{0,   32,  40,  48,  56,  64,  80,  96,
                                         112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<int, 16> kMpeg2Kbps{0,  8,  16, 24,  32,  40,  48,  56,
                                         64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::array<int, 3> kMpeg1Rates{44100, 48000, 32000};

// The Layer III frame whose header starts at `h`, or bytes 0 where none does (free bit rates,
// which the board's clips do not use, included).
Frame frameAt(const std::uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1)
        return {0, 0, 0};
    const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int kbps = (version == 3 ? kMpeg1Kbps : kMpeg2Kbps)[h[2] >> 4];
    const int rateIndex = (h[2] >> 2) & 3;
    // Rate index 3 must be refused before the table of three rates is read.
    if (version == 1 || kbps == 0 || rateIndex == 3)
        return {0, 0, 0};
    const int rate = kMpeg1Rates[std::size_t(rateIndex)] / (version == 3   ? 1
                                                            : version == 2 ? 2
                                                                           : 4);
    const int samples = version == 3 ? 1152 : 576;
    // MPEG-1 at 128 kbps and 44100 Hz gives 144 * 128 * 1000 / 44100 = 417 bytes, or 418 with the
    // padding bit set.
    const std::size_t bytes = std::size_t(samples / 8 * kbps * 1000 / rate + ((h[2] >> 1) & 1));
    return {bytes, samples, rate};
}

std::size_t afterTag(std::span<const std::uint8_t> clip) {
    if (clip.size() < 10 || clip[0] != 'I' || clip[1] != 'D' || clip[2] != '3')
        return 0;
    // Each size byte carries seven bits: 0, 0, 2, 1 means 2 * 128 + 1 = 257.
    const std::size_t size = (std::size_t(clip[6] & 0x7F) << 21) |
                             (std::size_t(clip[7] & 0x7F) << 14) |
                             (std::size_t(clip[8] & 0x7F) << 7) | std::size_t(clip[9] & 0x7F);
    return 10 + size + ((clip[5] & 0x10) ? 10 : 0);
}

} // namespace

double ClipSeconds(std::span<const std::uint8_t> clip) {
    double seconds = 0;
    std::size_t at = afterTag(clip);
    // A tag said to be longer than the clip puts `at` past the end, and the result is 0.
    while (at + 4 <= clip.size()) {
        const Frame frame = frameAt(clip.data() + at);
        // Moving on one byte finds the next header after stray data and keeps a size of 0 from
        // looping forever.
        if (frame.bytes < 4) {
            ++at;
            continue;
        }
        seconds += double(frame.samples) / frame.rate;
        at += frame.bytes;
    }
    return seconds;
}
