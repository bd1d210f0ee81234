// Where a stream starts: at the clip's first sound past the codec's lead-in, kept on a restart,
// with the volume of the stream from its first sample.

#include "audiolib/audio_engine.h"
#include "audiolib/bass.h"
#include "audiolib/decoded_stream.h"
#include "audiolib/pull_backend.h"
#include "tests/audiolib/fixture_files.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace audiolib {
namespace {

using testing::decodeAll;
using testing::readFixture;

constexpr unsigned kRate = 22050; // the fixtures' rate: no resampler between decoder and stream

std::optional<std::size_t> firstAbove(const std::vector<float>& samples, float level,
                                      std::size_t from = 0) {
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > level) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<float> pullAll(DecodedStream& stream) {
    std::vector<float> stereo(2 * 44100);
    stereo.resize(2 * stream.pull(stereo.data(), 44100));
    std::vector<float> left(stereo.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = stereo[2 * i];
    }
    return left;
}

// Each fixture is a 1 kHz tone at −6 dBFS after digital silence, mono at 22,050 Hz, 64 kbit/s.
// Without an Info frame the decoder gives 1105 samples (50.1 ms) of lead-in first. The tone's
// onset smears back into the silence before it by up to 20 ms, at −60 to −40 dBFS: that faint
// smear is the first sound.
struct StartCase {
    const char* fixture;
    double earliestMs; // where the stream may start in the plain decode, at the earliest
    double latestMs;   // and at the latest
    bool fadesIn;
    double soundFromMs; // where its first sample above −60 dBFS may lie in the stream (< 0: none)
    double soundByMs;
};
constexpr StartCase kStarts[] = {
    // 100 ms of silence, then the tone
    {"start_silence_then_tone", 50.1 + 100 - 20, 50.1 + 100, false, 0, 0.2},
    {"start_silence_then_tone_info", 100 - 20, 100, false, 0, 0.2}, // the same, gapless
    {"start_tone_at_once_info", 0, 0, true, 0, 0.2},                // gapless, on the tone's peak
    {"start_slow_swell", 50.1, 50.1 + 2, false, 0, 0.2},            // 400 ms from silence to −6
    {"start_all_silence", 0, 0, false, -1, -1},                     // 100 ms: plays whole
    // 400 ms of silence: the stream starts at the limit, 200 ms before the tone
    {"start_long_silence", 250, 250, false, 200 - 20, 200},
};

TEST(StreamStart, StartsAtTheFirstSoundPastTheLeadInAndPlaysTheRestAsDecoded) {
    ResamplerPool pool;
    for (const StartCase& c : kStarts) {
        SCOPED_TRACE(c.fixture);
        const auto bytes = readFixture(c.fixture);
        const auto plain = decodeAll(*MpegDecoder::open(bytes));
        const auto stream = DecodedStream::fromMemory(bytes, kRate, pool);
        ASSERT_TRUE(stream);
        const double startMs = static_cast<double>(stream->cueFrame()) * 1000.0 / kRate;
        EXPECT_GE(startMs, c.earliestMs - 0.05);
        EXPECT_LE(startMs, c.latestMs + 0.05);
        EXPECT_EQ(stream->fadesIn(), c.fadesIn);
        const auto heard = pullAll(*stream);
        ASSERT_EQ(heard.size(), plain.size() - stream->cueFrame()) << "nothing after it is lost";
        // Past the fade-in, every sample is the decoder's.
        const std::size_t fade = c.fadesIn ? kRate * 2 / 1000 : 0;
        for (std::size_t i = fade; i < heard.size(); ++i) {
            ASSERT_EQ(heard[i], plain[stream->cueFrame() + i]) << i;
        }
        const auto faint = firstAbove(heard, DecodedStream::kAudibleLevel);
        if (c.soundFromMs < 0) {
            EXPECT_FALSE(faint);
            continue;
        }
        ASSERT_TRUE(faint);
        EXPECT_GE(*faint * 1000.0 / kRate, c.soundFromMs);
        EXPECT_LE(*faint * 1000.0 / kRate, c.soundByMs);
        if (c.fadesIn) {
            EXPECT_LT(std::fabs(heard[0]), DecodedStream::kAudibleLevel) << "no step at the start";
            EXPECT_GT(std::fabs(plain[0]), 0.1f) << "the clip itself starts with one";
        }
    }
}

TEST(StreamStart, ASwellKeepsItsRise) {
    ResamplerPool pool;
    const auto bytes = readFixture("start_slow_swell");
    const auto stream = DecodedStream::fromMemory(bytes, kRate, pool);
    const auto heard = pullAll(*stream);
    // Linear over 400 ms from silence to 0.5: 0.01 (−40 dBFS) is reached 8 ms in.
    const auto loud = firstAbove(heard, 0.01f);
    ASSERT_TRUE(loud);
    EXPECT_NEAR(*loud * 1000.0 / kRate, 8.0, 1.5);
}

TEST(StreamStart, ARewindGoesBackToTheStartOfTheStream) {
    ResamplerPool pool;
    for (const char* fixture : {"start_silence_then_tone", "start_tone_at_once_info",
                                "start_all_silence", "start_long_silence"}) {
        SCOPED_TRACE(fixture);
        const auto bytes = readFixture(fixture);
        for (const unsigned rate : {kRate, 44100u}) {
            SCOPED_TRACE(rate);
            const auto stream = DecodedStream::fromMemory(bytes, rate, pool);
            const auto first = pullAll(*stream);
            stream->rewind();
            EXPECT_EQ(pullAll(*stream), first);
        }
    }
}

// Through the library's calls, as a press makes them.
class EngineStart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.init(1, kRate)); }
    std::uint32_t create(const std::vector<std::uint8_t>& bytes) {
        return engine.createStream(true, bytes.data(), 0, bytes.size());
    }
    std::vector<float> left(std::size_t frames) {
        const auto stereo = output.pull(frames);
        std::vector<float> l(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            l[i] = stereo[2 * i];
        }
        return l;
    }

    PullBackend output{{}};
    AudioEngine engine{output};
    const std::vector<std::uint8_t> clip = readFixture("start_silence_then_tone");
};

TEST_F(EngineStart, APlayFromTheStartIsHeardFromTheStreamsFirstSampleAtItsVolume) {
    ResamplerPool pool;
    const auto expected = pullAll(*DecodedStream::fromMemory(clip, kRate, pool));
    for (const float volume : {1.0f, 0.5f, 0.125f}) {
        SCOPED_TRACE(volume);
        const auto h = create(clip);
        ASSERT_TRUE(engine.play(h, true));
        ASSERT_TRUE(engine.setAttribute(h, BASS_ATTRIBUTE_VOLUME, volume));
        const auto heard = left(4000);
        for (std::size_t i = 0; i < heard.size(); ++i) {
            ASSERT_FLOAT_EQ(heard[i], expected[i] * volume) << i;
        }
        engine.freeStream(h);
        left(2000);
    }
}

TEST_F(EngineStart, ARestartPlaysFromTheStreamsStartAgain) {
    const auto h = create(clip);
    engine.play(h, true);
    const auto first = left(3000);
    left(1000);
    ASSERT_TRUE(engine.play(h, true));
    // The sound fades out over the mixer's ramp, then starts again where the stream starts.
    const std::size_t ramp = Mixer::rampFramesAt(kRate);
    const auto again = left(ramp + 3000);
    for (std::size_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(again[ramp + i], first[i]) << i;
    }
}

} // namespace
} // namespace audiolib
