#include "audiolib/mixer.h"
#include "audiolib/pull_backend.h"
#include "tests/audiolib/test_sources.h"

#include <gtest/gtest.h>
#include <set>

namespace audiolib {
namespace {

using testing::CountingSource;
using testing::LevelSource;

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(output.open(nullptr, 44100, mixer)); }

    std::uint32_t counting(std::size_t length = 60000) {
        return mixer.add(std::make_unique<CountingSource>(length));
    }
    std::vector<float> left(std::size_t frames) {
        const auto stereo = output.pull(frames);
        std::vector<float> l(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            l[i] = stereo[2 * i];
        }
        return l;
    }

    Mixer mixer;
    PullBackend output{{}};
    const std::size_t ramp = mixer.rampFrames();
};

TEST_F(MixerTest, RampsAreAtMost5ms) {
    EXPECT_GT(ramp, 0u);
    EXPECT_LE(ramp, 44100u * 5 / 1000);
}

TEST_F(MixerTest, AStartRampsUpThenPlaysTheSoundExactly) {
    const auto h = counting();
    EXPECT_TRUE(mixer.play(h, true));
    const auto stereo = output.pull(1000);
    for (std::size_t i = 0; i < ramp; ++i) {
        const float expected = CountingSource::valueAt(i) * static_cast<float>(i) / ramp;
        ASSERT_FLOAT_EQ(stereo[2 * i], expected) << i;
    }
    for (std::size_t i = ramp; i < 1000; ++i) {
        ASSERT_EQ(stereo[2 * i], CountingSource::valueAt(i)) << i;
        ASSERT_EQ(stereo[2 * i + 1], -CountingSource::valueAt(i)) << i;
    }
}

TEST_F(MixerTest, RestartFadesOutAndPlaysFromTheStart) {
    const auto h = counting();
    mixer.play(h, true);
    output.pull(3000);
    mixer.play(h, true);
    const auto l = left(3000);
    // The fade-out continues where the sound was, and never rises.
    for (std::size_t i = 1; i < ramp; ++i) {
        ASSERT_LE(l[i], l[i - 1] + CountingSource::valueAt(3000 + i) / ramp) << i;
    }
    EXPECT_LT(l[ramp - 1], CountingSource::valueAt(3000 + ramp) / ramp * 1.01f);
    // Then from the very first frame, ramped up again.
    EXPECT_EQ(l[ramp], 0.0f);
    for (std::size_t i = 2 * ramp; i < 3000; ++i) {
        ASSERT_EQ(l[i], CountingSource::valueAt(i - ramp)) << i;
    }
}

TEST_F(MixerTest, StopFallsSilentWithinTheRampAndKeepsThePlace) {
    const auto h = counting();
    mixer.play(h, true);
    output.pull(1000);
    EXPECT_TRUE(mixer.stop(h));
    const auto l = left(1000);
    EXPECT_GT(l[0], 0.0f);
    for (std::size_t i = ramp; i < 1000; ++i) {
        ASSERT_EQ(l[i], 0.0f) << i;
    }
    mixer.play(h, false);
    const auto resumed = left(1000);
    EXPECT_EQ(resumed[ramp + 10], CountingSource::valueAt(1000 + ramp + ramp + 10));
}

TEST_F(MixerTest, VolumeHalfHalvesTheLevelAfterARamp) {
    const auto h = mixer.add(std::make_unique<LevelSource>(0.5f, 100000));
    mixer.play(h, true);
    output.pull(1000);
    EXPECT_TRUE(mixer.setVolume(h, 0.5f));
    const auto l = left(1000);
    for (std::size_t i = 1; i < ramp; ++i) {
        ASSERT_LE(l[i], l[i - 1]) << i;
        ASSERT_GT(l[i], 0.25f) << i;
    }
    for (std::size_t i = ramp; i < 1000; ++i) {
        ASSERT_EQ(l[i], 0.25f) << i;
    }
}

TEST_F(MixerTest, AVolumeSetBeforePlayAppliesFromTheFirstFrame) {
    const auto h = mixer.add(std::make_unique<LevelSource>(0.5f, 100000));
    mixer.setVolume(h, 0.5f);
    mixer.play(h, true);
    EXPECT_EQ(left(ramp + 1)[ramp], 0.25f);
}

TEST_F(MixerTest, TwoStreamsAddUp) {
    const auto a = mixer.add(std::make_unique<LevelSource>(0.25f, 100000));
    const auto b = mixer.add(std::make_unique<LevelSource>(0.125f, 100000));
    mixer.play(a, true);
    mixer.play(b, true);
    const auto l = left(1000);
    EXPECT_EQ(l[500], 0.375f);
    mixer.stop(a);
    EXPECT_EQ(left(1000)[500], 0.125f);
}

TEST_F(MixerTest, ASoundPlaysOnceAndAnEndedOneRestartsFromTheStart) {
    const auto h = counting(600);
    mixer.play(h, true);
    const auto once = left(2000);
    EXPECT_EQ(once[599], CountingSource::valueAt(599));
    for (std::size_t i = 600; i < 2000; ++i) {
        ASSERT_EQ(once[i], 0.0f) << i;
    }
    EXPECT_TRUE(mixer.setVolume(h, 0.5f)) << "an ended stream still takes a volume";
    mixer.play(h, true);
    const auto again = left(600);
    EXPECT_EQ(again[ramp + 1], CountingSource::valueAt(ramp + 1) * 0.5f);
}

TEST_F(MixerTest, AFreedHandleIsHarmlessAndItsSoundFadesOut) {
    bool destroyed = false;
    const auto h = mixer.add(std::make_unique<CountingSource>(60000, &destroyed));
    mixer.play(h, true);
    output.pull(1000);
    EXPECT_TRUE(mixer.remove(h));
    EXPECT_TRUE(destroyed) << "the stream's bytes are never read after it is freed";
    for (const std::uint32_t stale : {h, 0u, 123456u}) {
        EXPECT_FALSE(mixer.play(stale, true)) << stale;
        EXPECT_FALSE(mixer.stop(stale)) << stale;
        EXPECT_FALSE(mixer.setVolume(stale, 1)) << stale;
        EXPECT_FALSE(mixer.remove(stale)) << stale;
    }
    const auto l = left(1000);
    EXPECT_EQ(l[0], CountingSource::valueAt(1000)) << "the fade-out goes on where the sound was";
    for (std::size_t i = 1; i < ramp; ++i) {
        ASSERT_LT(l[i], l[i - 1]) << i;
    }
    for (std::size_t i = ramp; i < 1000; ++i) {
        ASSERT_EQ(l[i], 0.0f) << i;
    }
}

TEST_F(MixerTest, HandlesAreNeverReused) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 500; ++i) {
        const auto h = counting();
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(seen.insert(h).second) << h;
        if (i % 3 == 0) {
            mixer.play(h, true);
            output.pull(64);
        }
        mixer.remove(h);
        if (i % 100 == 0) {
            mixer.removeAll(std::chrono::milliseconds(0));
        }
    }
}

TEST_F(MixerTest, RemoveAllEndsEveryStream) {
    const auto a = counting();
    const auto b = counting();
    mixer.play(a, true);
    output.pull(500);
    mixer.removeAll(std::chrono::milliseconds(0));
    EXPECT_FALSE(mixer.play(a, true));
    EXPECT_FALSE(mixer.play(b, true));
    for (float v : left(500)) {
        ASSERT_EQ(v, 0.0f);
    }
}

TEST(Mixer, RampsFollowTheMixingRate) {
    Mixer mixer(22050);
    EXPECT_EQ(mixer.rampFrames(), 88u);
    mixer.setRate(48000);
    EXPECT_EQ(mixer.rampFrames(), 192u);
}

} // namespace
} // namespace audiolib
