#pragma once

#include "audiolib/resampler.h"

#include <memory>
#include <mutex>
#include <vector>

namespace audiolib {

// Resamplers kept for reuse: building one designs its filter, which takes up to a few hundred
// microseconds, too long for stream creation. The pool is filled when output opens, with one
// resampler for each MPEG rate and channel count; a stream takes one and gives it back when it
// is destroyed. Safe to use from any thread.
class ResamplerPool {
public:
    // A resampler ready for a new signal; a new one when none is free.
    std::unique_ptr<Resampler> take(unsigned inputRate, unsigned outputRate, unsigned channels);
    void give(std::unique_ptr<Resampler> resampler);
    // Has one resampler to `outputRate` ready for every MPEG rate and channel count, and drops
    // those to other rates.
    void prepare(unsigned outputRate);

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<Resampler>> free_;
};

} // namespace audiolib
