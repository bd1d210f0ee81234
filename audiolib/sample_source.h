#pragma once

#include <cstddef>

namespace audiolib {

// Sound that the mixer pulls: interleaved stereo 32-bit float at the mixing rate. Called only on
// the mixing thread.
class SampleSource {
public:
    virtual ~SampleSource() = default;
    // Writes up to `frames` stereo frames to `out`; fewer only when the sound has ended.
    virtual std::size_t pull(float* out, std::size_t frames) = 0;
    // Back to the beginning of the sound.
    virtual void rewind() = 0;
    // True when the sound begins in silence or fades in by itself, so that a start from its
    // beginning needs no ramp: the first sample the sound has is the first one heard.
    virtual bool startsClean() const { return false; }
};

} // namespace audiolib
