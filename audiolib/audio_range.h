#pragma once

#include "audiolib/mpeg_header.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace audiolib {

// Where the MPEG audio frames of a clip lie: after any ID3v2 tags and leading bytes that are no
// frame, before the tags at the end (ID3v1, APE, Lyrics3), and without a last frame cut short.
// Only these bytes are handed to the decoder, so tag bytes never become sound.
struct AudioRange {
    std::size_t begin; // offset of the first frame
    std::size_t end;   // offset just past the last complete frame
    MpegHeader first;  // the first frame's header: version, layer, rate, channels
};

// Finds the audio frames of `bytes`; nothing when they hold no playable MPEG audio.
std::optional<AudioRange> findAudioRange(std::span<const std::uint8_t> bytes);

// The offset just past the ID3v2 tags at the start (0 when there are none).
std::size_t skipLeadingTags(std::span<const std::uint8_t> bytes);

// The offset where the tags at the end begin, found by their footers; never below `begin`.
std::size_t trimTrailingTags(std::span<const std::uint8_t> bytes, std::size_t begin);

} // namespace audiolib
