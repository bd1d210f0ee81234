/*
 * Turns four raw header bytes into a frame's format and length through bit tests, table lookups
 * and integer arithmetic; it keeps no state, so a result shows only that the bytes look like a
 * header.
 */
#include "audiolib/mpeg_header.h"

namespace audiolib {
namespace {

// kbit/s by bit-rate index 1..14, for MPEG-1 layers I–III and MPEG-2/2.5 layers I and II/III.
constexpr unsigned kBitRates[5][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

} // namespace

std::optional<MpegHeader> parseMpegHeader(const std::uint8_t* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const unsigned versionBits = (b[1] >> 3) & 3;
    const unsigned layerBits = (b[1] >> 1) & 3;
    const unsigned bitRateIndex = b[2] >> 4;
    const unsigned rateIndex = (b[2] >> 2) & 3;
    const unsigned padding = (b[2] >> 1) & 1;
    const unsigned mode = b[3] >> 6;
    const unsigned emphasis = b[3] & 3;
    // These rejections also keep the lookups below in bounds: bit-rate index 1 to 14 becomes
    // column 0 to 13, and the rate index stays at most 2.
    if (versionBits == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 ||
        rateIndex == 3 || emphasis == 2) {
        return std::nullopt;
    }

    MpegHeader h{};
    h.version = versionBits == 3   ? MpegHeader::Version::Mpeg1
                : versionBits == 2 ? MpegHeader::Version::Mpeg2
                                   : MpegHeader::Version::Mpeg25;
    h.layer = 4 - static_cast<int>(layerBits);
    const bool mpeg1 = h.version == MpegHeader::Version::Mpeg1;
    const int table = mpeg1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    h.bitRate = kBitRates[table][bitRateIndex - 1] * 1000;
    h.sampleRate = kMpegSampleRates[static_cast<int>(h.version)][rateIndex];
    h.channels = mode == 3 ? 1 : 2;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameSize = (12 * h.bitRate / h.sampleRate + padding) * 4;
    } else if (h.layer == 2 || mpeg1) {
        h.samplesPerFrame = 1152;
        // At 128 kbit/s and 44,100 Hz this gives 417 bytes, or 418 with padding.
        h.frameSize = 144 * h.bitRate / h.sampleRate + padding;
    } else {
        h.samplesPerFrame = 576;
        // 576 samples are 72 bytes per bit/s, hence half the factor above.
        h.frameSize = 72 * h.bitRate / h.sampleRate + padding;
    }
    return h;
}

} // namespace audiolib
