#pragma once

#include "audiolib/sample_source.h"

#include <cstddef>

namespace audiolib::testing {

// A sound of `length` frames whose frame i is (i + 1) / 65536 on the left and minus that on the
// right: every value is exact in float, and each frame tells where in the sound it comes from.
class CountingSource : public SampleSource {
public:
    explicit CountingSource(std::size_t length, bool* destroyed = nullptr)
        : length_(length)
        , destroyed_(destroyed) {}
    ~CountingSource() override {
        if (destroyed_) {
            *destroyed_ = true;
        }
    }

    static float valueAt(std::size_t frame) { return static_cast<float>(frame + 1) / 65536.0f; }

    std::size_t pull(float* out, std::size_t frames) override {
        std::size_t n = 0;
        for (; n < frames && position_ < length_; ++n, ++position_) {
            out[2 * n] = valueAt(position_);
            out[2 * n + 1] = -valueAt(position_);
        }
        return n;
    }
    void rewind() override { position_ = 0; }

private:
    std::size_t length_;
    bool* destroyed_;
    std::size_t position_ = 0;
};

// A steady level on both channels, for `length` frames.
class LevelSource : public SampleSource {
public:
    LevelSource(float level, std::size_t length)
        : level_(level)
        , length_(length) {}

    std::size_t pull(float* out, std::size_t frames) override {
        std::size_t n = 0;
        for (; n < frames && position_ < length_; ++n, ++position_) {
            out[2 * n] = out[2 * n + 1] = level_;
        }
        return n;
    }
    void rewind() override { position_ = 0; }

private:
    float level_;
    std::size_t length_;
    std::size_t position_ = 0;
};

} // namespace audiolib::testing
