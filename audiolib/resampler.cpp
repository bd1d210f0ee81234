/*
 * Wraps one libsoxr converter: the constructor creates it, process feeds it piece by piece, and
 * the signal's state carries over between calls until reset clears it.
 */
#include "audiolib/resampler.h"

#include <soxr.h>

namespace audiolib {

Resampler::Resampler(unsigned inputRate, unsigned outputRate, unsigned channels, Quality wanted)
    : inputRate_(inputRate)
    , outputRate_(outputRate)
    , channels_(channels) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality =
        soxr_quality_spec(wanted == Quality::High ? SOXR_HQ : SOXR_LQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(inputRate, outputRate, channels, &error, &io, &quality, nullptr);
    // A failed creation leaves the handle null, which valid() reports; check that before calling
    // process or reset.
    if (error) {
        soxr_ = nullptr;
    }
}

Resampler::~Resampler() {
    soxr_delete(soxr_);
}

std::size_t Resampler::process(const float* input, std::size_t inputFrames, std::size_t& consumed,
                               float* output, std::size_t outputFrames) {
    size_t used = 0;
    size_t written = 0;
    // libsoxr counts samples per channel here, so 64 stereo frames mean 128 floats.
    soxr_process(soxr_, input, inputFrames, &used, output, outputFrames, &written);
    consumed = used;
    return written;
}

void Resampler::reset() {
    soxr_clear(soxr_);
}

} // namespace audiolib
