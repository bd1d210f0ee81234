#pragma once

#include "audiolib/output_backend.h"
#include "audiolib/resampler.h"

#include <cstddef>
#include <vector>

namespace audiolib {

// Renders a renderer's stereo frames at another rate, for a device whose engine takes only its
// own rate. The renderer is pulled a few frames at a time, so that what it renders is never far
// ahead of what the device is given: a change of the sound reaches the device as soon as it
// would without conversion, plus the converter's short delay: under a millisecond to 48 or
// 96 kHz, 12-16 ms to 88.2 or 192 kHz and to rates below ours, where it works in blocks.
// Nothing is allocated after construction.
class RateConverter {
public:
    // Frames of the renderer pulled at a time.
    static constexpr std::size_t kChunkFrames = 32;

    RateConverter(unsigned inputRate, unsigned outputRate);

    bool valid() const { return resampler_.valid(); }
    // `frames` stereo frames at the output rate into `out`.
    void render(AudioRenderer& renderer, float* out, std::size_t frames);
    // Forgets what it holds: the next frames come from the renderer's position only.
    void reset();

private:
    Resampler resampler_;
    std::vector<float> chunk_;
    std::size_t chunkAt_ = 0;  // frames of chunk_ already given to the resampler
    std::size_t chunkEnd_ = 0; // frames in chunk_
};

} // namespace audiolib
