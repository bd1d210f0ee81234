#include "audiolib/resampler.h"
#include "audiolib/resampler_pool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace audiolib {
namespace {

std::vector<float> resampleAll(Resampler& resampler, const std::vector<float>& input) {
    std::vector<float> output;
    std::vector<float> chunk(4096);
    std::size_t used = 0;
    while (true) {
        std::size_t consumed = 0;
        const bool end = used == input.size();
        const std::size_t written = resampler.process(
            end ? nullptr : input.data() + used, std::min<std::size_t>(1000, input.size() - used),
            consumed, chunk.data(), chunk.size());
        used += consumed;
        output.insert(output.end(), chunk.begin(), chunk.begin() + written);
        if (end && written == 0) {
            return output;
        }
    }
}

// Energy of everything but the best-fitting sinusoid at `frequency`, relative to the sinusoid's,
// in dB, over [from, to): what aliasing and imaging add to a pure tone.
double residualDb(const std::vector<float>& x, double frequency, double rate, std::size_t from,
                  std::size_t to) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        const double s = std::sin(phase), c = std::cos(phase);
        ss += s * s, cc += c * c, sc += s * c, xs += x[i] * s, xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double tone = 0, rest = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        const double fit = a * std::sin(phase) + b * std::cos(phase);
        tone += fit * fit;
        rest += (x[i] - fit) * (x[i] - fit);
    }
    return 10 * std::log10(rest / tone);
}

TEST(Resampler, AToneFromEveryClipRateKeepsAliasingAndImaging80dBDown) {
    for (const unsigned rate : {11025u, 16000u, 22050u, 24000u}) {
        SCOPED_TRACE(rate);
        std::vector<float> tone(rate / 2);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / rate));
        }
        Resampler resampler(rate, 44100, 1);
        ASSERT_TRUE(resampler.valid());
        const auto out = resampleAll(resampler, tone);
        EXPECT_NEAR(static_cast<double>(out.size()), 44100.0 / 2, 2.0);
        // Leave out the edges, where the tone itself starts and stops.
        EXPECT_LT(residualDb(out, 1000.0, 44100.0, 2000, out.size() - 2000), -80.0);
    }
}

TEST(Resampler, ResetStartsTheSignalAfresh) {
    std::vector<float> tone(11025);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<float>(std::sin(i * 0.3));
    }
    Resampler resampler(11025, 44100, 1);
    const auto first = resampleAll(resampler, tone);
    resampler.reset();
    EXPECT_EQ(resampleAll(resampler, tone), first);
}

} // namespace
} // namespace audiolib

namespace audiolib {
namespace {

TEST(ResamplerPool, HandsOutReadyResamplersAndTakesThemBack) {
    ResamplerPool pool;
    pool.prepare(44100);
    std::vector<float> tone(4000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<float>(std::sin(i * 0.2));
    }
    auto first = pool.take(16000, 44100, 1);
    ASSERT_TRUE(first);
    const Resampler* kept = first.get();
    const auto once = resampleAll(*first, tone);
    pool.give(std::move(first));
    auto again = pool.take(16000, 44100, 1);
    EXPECT_EQ(again.get(), kept) << "the same resampler, reused";
    EXPECT_EQ(resampleAll(*again, tone), once) << "and reset for the new signal";
    const auto other = pool.take(16000, 48000, 2);
    ASSERT_TRUE(other) << "built when the pool has none";
    EXPECT_EQ(other->outputRate(), 48000u);
    EXPECT_EQ(other->channels(), 2u);
}

} // namespace
} // namespace audiolib
