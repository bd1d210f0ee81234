#pragma once

#include "assets/byte_block.h"

#include <cstdint>

// At most one clip sounds at a time, at the volume the slider chooses.

// The slider's position that stands for full volume: the volume is the position ÷ this.
inline constexpr int kFullVolumePosition = 50;

// The handle of the stream started last: 0 at start, afterwards whatever stream creation gave,
// 0 included. Nothing resets it; a stopped or freed stream keeps its number here, and calls on
// it are harmless.
extern std::uint32_t CurrentStream;
// The volume factor every new stream gets: 1.0 after start-up, the slider's position ÷ 50 after
// it moved.
extern float CurrentVolume;

// A sound button was pressed: cuts off the current clip and plays `clip` from its start, read
// where it lies in the program.
void PlayClip(const ByteBlock& clip);

// The stop button: stops and frees the current clip.
void StopPlayback();

// The slider moved to `position`: the new volume for the current stream and every later one.
void ApplySliderVolume(int position);

// Creation step: volume 1.0. Returns the slider position that shows it (50), for the window to set
// without raising a slider event.
int InitVolume();
