#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace audiolib {

// The fields of one MPEG audio frame header that framing depends on.
struct MpegHeader {
    enum class Version { Mpeg1, Mpeg2, Mpeg25 };

    Version version;
    int layer;             // 1, 2 or 3
    unsigned sampleRate;   // Hz
    unsigned bitRate;      // bit/s
    unsigned channels;     // 1 or 2
    std::size_t frameSize; // bytes, header included
    unsigned samplesPerFrame;

    // Frames of one stream keep version, layer, rate and channel count.
    bool sameStreamAs(const MpegHeader& other) const {
        return version == other.version && layer == other.layer && sampleRate == other.sampleRate &&
               channels == other.channels;
    }
};

// Sample rates in Hz by version (MPEG-1, MPEG-2, MPEG-2.5) and by the header's rate index 0 … 2.
inline constexpr unsigned kMpegSampleRates[3][3] = {
    {44100, 48000, 32000},
    {22050, 24000, 16000},
    {11025, 12000, 8000},
};

// Parses the four header bytes at `bytes`. Free-format frames (bit-rate index 0) and every
// reserved value are rejected: their frame size cannot be known from the header.
std::optional<MpegHeader> parseMpegHeader(const std::uint8_t* bytes);

} // namespace audiolib
