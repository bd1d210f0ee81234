/*
 * Lends out resamplers and keeps the returned ones in a list under one mutex. take removes a match
 * on both rates and the channel count or builds a new one, give clears it and puts it back, and
 * prepare trims the list to one output rate and fills the gaps. Building and clearing happen
 * outside the lock, so other threads wait only for work on the list.
 */
#include "audiolib/resampler_pool.h"

#include "audiolib/mpeg_header.h"

#include <algorithm>
#include <vector>

namespace audiolib {

std::unique_ptr<Resampler> ResamplerPool::take(unsigned inputRate, unsigned outputRate,
                                               unsigned channels) {
    {
        std::lock_guard guard(lock_);
        const auto found = std::find_if(free_.begin(), free_.end(), [&](const auto& r) {
            return r->inputRate() == inputRate && r->outputRate() == outputRate &&
                   r->channels() == channels;
        });
        if (found != free_.end()) {
            auto resampler = std::move(*found);
            free_.erase(found);
            return resampler;
        }
    }
    auto resampler = std::make_unique<Resampler>(inputRate, outputRate, channels);
    return resampler->valid() ? std::move(resampler) : nullptr;
}

void ResamplerPool::give(std::unique_ptr<Resampler> resampler) {
    resampler->reset();
    std::lock_guard guard(lock_);
    free_.push_back(std::move(resampler));
}

void ResamplerPool::prepare(unsigned outputRate) {
    // Declared outside the locked block so that the dropped resamplers are destroyed after the
    // lock is released.
    std::vector<std::unique_ptr<Resampler>> dropped;
    std::vector<std::pair<unsigned, unsigned>> missing;
    {
        std::lock_guard guard(lock_);
        for (auto& r : free_) {
            if (r->outputRate() != outputRate) {
                dropped.push_back(std::move(r));
            }
        }
        // Moved-out entries are null and must go before the search below dereferences what is
        // left.
        std::erase(free_, nullptr);
        // Every rate an MPEG stream may have, mono and stereo.
        for (const auto& versionRates : kMpegSampleRates) {
            for (const unsigned rate : versionRates) {
                for (const unsigned channels : {1u, 2u}) {
                    const bool have = std::any_of(free_.begin(), free_.end(), [&](const auto& r) {
                        return r->inputRate() == rate && r->channels() == channels;
                    });
                    if (rate != outputRate && !have) {
                        missing.emplace_back(rate, channels);
                    }
                }
            }
        }
    }
    for (const auto& [rate, channels] : missing) {
        if (auto resampler = std::make_unique<Resampler>(rate, outputRate, channels);
            resampler->valid()) {
            // libsoxr designs its filter on the first signal it is given, not when it is built:
            // done here, that first signal is not a stream's.
            const std::vector<float> silence(64 * channels);
            // Twice the converted length plus 64 frames: 8000 to 48000 Hz in stereo gives 1536 +
            // 128 = 1664 floats, or 832 frames, where 64 input frames convert to 384.
            std::vector<float> out(2 * 64 * channels * outputRate / rate + 64 * channels);
            std::size_t consumed = 0;
            resampler->process(silence.data(), 64, consumed, out.data(), out.size() / channels);
            // give takes the mutex itself, so this loop must stay outside the locked block above;
            // its reset also clears the silence.
            give(std::move(resampler));
        }
    }
}

} // namespace audiolib
