/*
 * Measures sample-rate conversion on pure sine tones, because anything in the output that is not
 * the tone was added by the converter. The mono tests drain a resampler completely with one
 * helper, then either fit a sinusoid to the result or compare two runs bit for bit. The stereo
 * tests let a converter pull from a tone generator in uneven pieces, and the generator's frame
 * count shows how far ahead of its output the converter reads. A resampler that has been drained
 * must be reset, directly or through the pool, before it takes a new signal.
 */
#include "audiolib/rate_converter.h"
#include "audiolib/resampler.h"
#include "audiolib/resampler_pool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace audiolib {
namespace {

// Mono only: frame counts are used directly as sample offsets into both vectors.
std::vector<float> resampleAll(Resampler& resampler, const std::vector<float>& input) {
    std::vector<float> output;
    std::vector<float> chunk(4096);
    std::size_t used = 0;
    while (true) {
        std::size_t consumed = 0;
        const bool end = used == input.size();
        // Once the input is used up, a null pointer with zero frames asks for the tail still held
        // inside. Before that, at most 1000 frames are offered at a time, so state has to carry
        // across calls.
        const std::size_t written = resampler.process(
            end ? nullptr : input.data() + used, std::min<std::size_t>(1000, input.size() - used),
            consumed, chunk.data(), chunk.size());
        // A call may take fewer frames than offered, so the position moves by what was consumed
        // and the rest is offered again.
        used += consumed;
        output.insert(output.end(), chunk.begin(), chunk.begin() + written);
        // An empty result ends the loop only after the input has run out; earlier it can just mean
        // that more input is needed.
        if (end && written == 0) {
            return output;
        }
    }
}

// Energy of everything but the best-fitting sinusoid at `frequency`, relative to the sinusoid's,
// in dB, over [from, to): what aliasing and imaging add to a pure tone.
double residualDb(const std::vector<float>& x, double frequency, double rate, std::size_t from,
                  std::size_t to) {
    // Sums for a least-squares fit of a·sin + b·cos. Fitting both terms finds the tone at whatever
    // phase it has, so a constant delay in the converter does not count as residual.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        const double s = std::sin(phase), c = std::cos(phase);
        ss += s * s, cc += c * c, sc += s * c, xs += x[i] * s, xc += x[i] * c;
    }
    // Sine and cosine are not exactly orthogonal over a partial cycle, so the cross term sc stays
    // in the 2x2 solution.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double tone = 0, rest = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        const double fit = a * std::sin(phase) + b * std::cos(phase);
        tone += fit * fit;
        rest += (x[i] - fit) * (x[i] - fit);
    }
    // The ratio is of energies, hence 10 and not 20: -80 dB means the rest holds 1e-8 of the
    // tone's energy, or 1e-4 of its amplitude.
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
        // Half a second in gives half a second out, give or take rounding: at 11025 Hz the tone
        // has 5512 frames, which is 22048 at four times the rate against the 22050 expected.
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
    // Exact equality: any filter history or fractional position left from the first run would
    // change the samples.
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
    // Kept only to compare addresses, since ownership goes back to the pool below.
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

namespace audiolib {
namespace {

// A 1 kHz tone at a quarter of full scale on both channels (silence once `silent` is set), that
// counts the frames it was asked for.
class ToneRenderer : public AudioRenderer {
public:
    explicit ToneRenderer(unsigned rate)
        : rate_(rate) {}
    void render(float* out, std::size_t frames) override {
        // The position advances in silence too, and the phase is computed from it, so the tone is
        // continuous however the pulls are divided.
        for (std::size_t i = 0; i < frames; ++i, ++position_) {
            const double phase = 2 * std::numbers::pi * 1000.0 * position_ / rate_;
            out[2 * i] = out[2 * i + 1] =
                silent ? 0.0f : 0.25f * static_cast<float>(std::sin(phase));
        }
    }
    std::uint64_t position() const override { return position_; }
    bool silent = false;

private:
    unsigned rate_;
    std::uint64_t position_ = 0;
};

struct RatePair {
    unsigned from;
    unsigned to;
    // The renderer is pulled no further ahead than a chunk and the converter's own delay (under
    // 2 ms), or, where the converter holds a block (to 88.2 and 192 kHz), up to 16 ms.
    std::uint64_t mostAhead;
};

// Pieces of the sizes a device asks for, uneven, over half a second.
std::vector<float> convertInPieces(RateConverter& converter, AudioRenderer& renderer,
                                   std::size_t frames, std::uint64_t* furthestAhead = nullptr,
                                   double ratio = 1.0) {
    std::vector<float> out(2 * frames);
    // The sizes go round in turn, and the last piece is cut to end exactly at `frames`.
    const std::size_t pieces[] = {441, 128, 1, 144, 480, 7};
    std::size_t done = 0;
    for (std::size_t i = 0; done < frames; ++i) {
        const std::size_t n = std::min(pieces[i % 6], frames - done);
        converter.render(renderer, out.data() + 2 * done, n);
        done += n;
        if (furthestAhead) {
            // Source frames that the output so far stands for: 441 frames at 48000 Hz need 405 at
            // 44100 Hz. This counts from zero, so the renderer must be fresh. The subtraction is
            // unsigned, so a renderer behind this point would give a huge lead and fail the limit.
            const double needed = static_cast<double>(done) / ratio;
            *furthestAhead = std::max<std::uint64_t>(
                *furthestAhead, renderer.position() - static_cast<std::uint64_t>(needed));
        }
    }
    return out;
}

std::vector<float> left(const std::vector<float>& stereo) {
    std::vector<float> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        mono[i] = stereo[2 * i];
    }
    return mono;
}

TEST(RateConverter, GivesEveryFrameAskedAtTheDeviceRateWithTheToneIntact) {
    // The rates devices run at: our rate or above.
    constexpr std::uint64_t kShort = RateConverter::kChunkFrames + 88, kBlock = 720;
    for (const RatePair pair : {RatePair{44100, 48000, kShort}, RatePair{44100, 88200, kBlock},
                                RatePair{44100, 96000, kShort}, RatePair{44100, 192000, kBlock}}) {
        SCOPED_TRACE(testing::Message() << pair.from << " -> " << pair.to);
        RateConverter converter(pair.from, pair.to);
        ASSERT_TRUE(converter.valid());
        ToneRenderer tone(pair.from);
        std::uint64_t ahead = 0;
        const auto out = convertInPieces(converter, tone, pair.to / 2, &ahead,
                                         static_cast<double>(pair.to) / pair.from);
        const auto mono = left(out);
        // The first twentieth of a second is skipped to leave out the converter's start; the tone
        // is still running at the end, so nothing is cut there.
        EXPECT_LT(residualDb(mono, 1000.0, pair.to, pair.to / 20, mono.size()), -70.0);
        EXPECT_LT(ahead, pair.mostAhead);
    }
}

TEST(RateConverter, ResetKeepsNothingOfTheSoundBefore) {
    RateConverter converter(44100, 48000);
    ToneRenderer tone(44100);
    convertInPieces(converter, tone, 4800);
    // From here the renderer supplies only zeros, so any other value in the output must have been
    // held from before the reset.
    tone.silent = true;
    converter.reset();
    const auto after = convertInPieces(converter, tone, 4800);
    // Compares magnitudes, so a negative leftover is found as well as a positive one.
    EXPECT_EQ(*std::max_element(after.begin(), after.end(),
                                [](float a, float b) { return std::abs(a) < std::abs(b); }),
              0.0f);
}

} // namespace
} // namespace audiolib
