#pragma once

#include <cstddef>

struct soxr;

namespace audiolib {

// Band-limited sample-rate conversion of interleaved float audio with libsoxr (high quality:
// aliasing and imaging far below what can be heard; or, for a live output, 16-bit quality whose
// filter holds back under a millisecond of sound instead of about twenty).
class Resampler {
public:
    enum class Quality { High, LowLatency };

    Resampler(unsigned inputRate, unsigned outputRate, unsigned channels,
              Quality quality = Quality::High);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool valid() const { return soxr_ != nullptr; }
    unsigned inputRate() const { return inputRate_; }
    unsigned outputRate() const { return outputRate_; }
    unsigned channels() const { return channels_; }

    // Converts from `input` (`inputFrames` frames; null and 0 at the end of the signal, to drain
    // what is still held) into `output`. Returns the frames written; `consumed` gets the frames
    // taken from `input`.
    std::size_t process(const float* input, std::size_t inputFrames, std::size_t& consumed,
                        float* output, std::size_t outputFrames);
    // Forgets the signal so far, ready for a new one.
    void reset();

private:
    unsigned inputRate_;
    unsigned outputRate_;
    unsigned channels_;
    soxr* soxr_ = nullptr;
};

} // namespace audiolib
