/*
 * Pulls stereo frames from a renderer in fixed chunks and resamples them into the caller's buffer.
 * What the resampler leaves of a chunk stays between chunkAt_ and chunkEnd_ for the next render()
 * call.
 */
#include "audiolib/rate_converter.h"

#include <algorithm>

namespace audiolib {

RateConverter::RateConverter(unsigned inputRate, unsigned outputRate)
    : resampler_(inputRate, outputRate, 2, Resampler::Quality::LowLatency)
    , chunk_(2 * kChunkFrames) {}

void RateConverter::render(AudioRenderer& renderer, float* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        if (chunkAt_ == chunkEnd_) {
            renderer.render(chunk_.data(), kChunkFrames);
            chunkAt_ = 0;
            chunkEnd_ = kChunkFrames;
        }
        std::size_t used = 0;
        // Positions count frames of two interleaved samples, so frame 10 starts at float 20.
        const std::size_t written =
            resampler_.process(chunk_.data() + 2 * chunkAt_, chunkEnd_ - chunkAt_, used,
                               out + 2 * done, frames - done);
        chunkAt_ += used;
        done += written;
        if (used == 0 && written == 0) {
            // The resampler took nothing and gave nothing: silence rather than a loop.
            std::fill(out + 2 * done, out + 2 * frames, 0.0f);
            return;
        }
    }
}

void RateConverter::reset() {
    resampler_.reset();
    // Equal positions mark the chunk as used up, so the next render() pulls a new one.
    chunkAt_ = chunkEnd_ = 0;
}

} // namespace audiolib
