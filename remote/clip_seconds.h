#pragma once

#include <cstdint>
#include <span>

// How long an MP3 clip sounds, in seconds: its Layer III frames counted from their headers, after
// an ID3v2 tag and over junk between frames. The page lights a button for that long. A clip of
// no frame lasts 0.
double ClipSeconds(std::span<const std::uint8_t> clip);
