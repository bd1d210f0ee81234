#include "audiolib/mixer.h"
#include "audiolib/pull_backend.h"
#include "tests/audiolib/test_sources.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <set>

namespace audiolib {

// Holds the mixer's lock as an API call pre-empted in the middle of it would.
struct MixerLockHold {
    explicit MixerLockHold(Mixer& mixer)
        : guard(mixer.lock_) {}
    std::unique_lock<std::mutex> guard;
};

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
    // Once no rewind can reach its sound any more, the next call destroys it.
    output.pull(44100 / 2);
    mixer.play(h, true);
    EXPECT_TRUE(destroyed);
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
            mixer.removeAll();
        }
    }
}

TEST_F(MixerTest, RemoveAllFadesOutAndEndsEveryStream) {
    bool destroyed = false;
    const auto a = mixer.add(std::make_unique<CountingSource>(60000, &destroyed));
    const auto b = counting();
    mixer.play(a, true);
    output.pull(500);
    mixer.removeAll();
    EXPECT_FALSE(mixer.play(a, true));
    EXPECT_FALSE(mixer.play(b, true));
    const auto l = left(500);
    EXPECT_EQ(l[0], CountingSource::valueAt(500));
    for (std::size_t i = ramp; i < 500; ++i) {
        ASSERT_EQ(l[i], 0.0f) << i;
    }
    output.close(std::chrono::milliseconds(0));
    mixer.clear();
    EXPECT_TRUE(destroyed);
}

// The output thread never waits behind an API call: while one holds the mixer's lock, render()
// mixes on with what it has (a play made just before waits for a later render), and the next
// call that reports an outcome says the output must mix again, even after a call that reports
// nothing.
TEST_F(MixerTest, RenderMixesOnWhileAnApiCallHoldsTheLockAndTheCallAfterSaysToMixAgain) {
    const auto playing = counting();
    mixer.play(playing, true);
    output.pull(1000);
    const auto waiting = mixer.add(std::make_unique<LevelSource>(0.5f, 100000));
    mixer.play(waiting, true);
    std::future<std::vector<float>> rendered;
    bool returned = false;
    {
        const MixerLockHold hold(mixer);
        rendered = std::async(std::launch::async, [this] { return output.pull(500); });
        returned = rendered.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }
    ASSERT_TRUE(returned) << "render() waited for the lock an API call held";
    const auto during = rendered.get();
    for (std::size_t i = 0; i < 500; ++i) {
        ASSERT_EQ(during[2 * i], CountingSource::valueAt(1000 + i)) << i;
    }
    mixer.add(std::make_unique<LevelSource>(0.25f, 100000));
    EXPECT_TRUE(mixer.setVolume(playing, 1.0f).heard) << "the missed render is reported";
    EXPECT_FALSE(mixer.setVolume(playing, 1.0f).heard) << "and only once";
    const auto after = left(ramp + 1);
    EXPECT_EQ(after[ramp], CountingSource::valueAt(1500 + ramp) + 0.5f);
}

// An output with a queue takes the mix back to a frame still queued and renders again from
// there: with nothing changed it gives the very same sound, and a change made meanwhile is
// heard from that frame, continuing from the sound as it stood there.
class MixerRewindTest : public MixerTest {
protected:
    // Renders `frames` from where the mix stands, the way an output with a queue does.
    std::vector<float> render(std::size_t frames) {
        std::vector<float> out(2 * frames);
        mixer.render(out.data(), frames);
        return out;
    }
    static constexpr std::size_t kAt = 2048; // a block boundary
};

TEST_F(MixerRewindTest, RenderingAgainWithNothingChangedGivesTheSameSound) {
    const auto h = counting();
    mixer.play(h, true);
    const auto first = render(4000);
    mixer.rewindTo(kAt + 30);
    EXPECT_EQ(mixer.position(), kAt) << "back to the block the frame lies in";
    const auto again = render(4000 - kAt);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), first.begin() + 2 * kAt));
}

TEST_F(MixerRewindTest, AChangeIsHeardFromTheFrameRenderedAgain) {
    struct Case {
        const char* name;
        void (*change)(Mixer&, std::uint32_t);
        float settlesAt; // the factor on the sound once the ramp is over
    };
    const Case kCases[] = {
        {"stop", [](Mixer& m, std::uint32_t h) { m.stop(h); }, 0.0f},
        {"free", [](Mixer& m, std::uint32_t h) { m.remove(h); }, 0.0f},
        {"volume", [](Mixer& m, std::uint32_t h) { m.setVolume(h, 0.25f); }, 0.25f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto h = counting();
        mixer.play(h, true);
        const auto first = render(kAt + 3000);
        c.change(mixer, h);
        mixer.rewindTo(kAt);
        const auto again = render(3000);
        EXPECT_EQ(again[0], first[2 * kAt]) << "the ramp starts from the sound heard there";
        for (std::size_t i = 1; i < ramp; ++i) {
            ASSERT_LT(again[2 * i], first[2 * (kAt + i)]) << i;
        }
        for (std::size_t i = ramp; i < 3000; ++i) {
            ASSERT_EQ(again[2 * i], CountingSource::valueAt(kAt + i) * c.settlesAt) << i;
        }
        mixer.removeAll();
        mixer.clear();
    }
}

TEST_F(MixerRewindTest, AClipStartedAfterTheQueueWasRenderedStartsAtTheFrameRenderedAgain) {
    const auto a = mixer.add(std::make_unique<LevelSource>(0.25f, 100000));
    mixer.play(a, true);
    render(kAt + 3000);
    const auto b = counting();
    mixer.play(b, true);
    mixer.rewindTo(kAt);
    const auto again = render(3000);
    for (std::size_t i = ramp; i < 3000; ++i) {
        ASSERT_EQ(again[2 * i], 0.25f + CountingSource::valueAt(i)) << i;
    }
}

TEST_F(MixerRewindTest, AVolumeSetJustAfterPlayAppliesFromTheFirstSample) {
    const auto h = mixer.add(std::make_unique<LevelSource>(0.5f, 100000));
    mixer.play(h, true);
    render(kAt); // the output rendered between the two calls
    mixer.setVolume(h, 0.02f);
    mixer.rewindTo(0);
    const auto again = render(kAt);
    for (std::size_t i = 1; i < kAt; ++i) {
        ASSERT_LE(again[2 * i], 0.5f * 0.02f) << i;
    }
    EXPECT_EQ(again[2 * (kAt - 1)], 0.5f * 0.02f);
}

TEST_F(MixerRewindTest, TheMixGoesBackNoFurtherThanItsHistory) {
    const auto h = counting(1'000'000);
    mixer.play(h, true);
    render(44100);
    const std::uint64_t limit = mixer.rewindLimit();
    // Enough history to go back over the PulseAudio output's 250 ms queue, and not unbounded.
    EXPECT_LT(limit, 44100u - 44100u / 4) << "more than 250 ms of history";
    EXPECT_GT(limit, 44100u - 44100u * 3 / 10) << "less than 300 ms of history";
    mixer.rewindTo(0);
    EXPECT_EQ(mixer.position(), limit);
    EXPECT_EQ(render(1)[0], CountingSource::valueAt(limit));
}

// The output lost its queue mid-clip (the server went away) and starts again: the clip that was
// playing and one started meanwhile stay silent, no rewind reaches back before the cut, and the
// next play starts each from its beginning.
TEST_F(MixerRewindTest, ACutOffSilencesWhatPlayedUntilItIsPlayedAgain) {
    const auto playing = counting();
    mixer.play(playing, true);
    render(kAt + 1000);
    const auto startedMeanwhile = counting();
    mixer.play(startedMeanwhile, true);
    const std::uint64_t cut = mixer.position();
    mixer.cutOff();
    const auto after = render(3000);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float s) { return s == 0.0f; }));
    mixer.rewindTo(kAt);
    EXPECT_GE(mixer.position(), cut);
    const auto rendered = render(1000);
    EXPECT_TRUE(std::all_of(rendered.begin(), rendered.end(), [](float s) { return s == 0.0f; }));
    mixer.play(playing, true);
    const auto again = render(3000);
    for (std::size_t i = ramp; i < 3000; ++i) {
        ASSERT_EQ(again[2 * i], CountingSource::valueAt(i)) << i;
    }
    EXPECT_TRUE(mixer.remove(startedMeanwhile));
}

// At every mixing rate a start rises in a straight line from silence to the full level over 4 ms
// of output, and a stop falls back to silence in as many frames.
TEST(Mixer, RampsLastFourMillisecondsAtEveryMixingRate) {
    constexpr float kLevel = 0.5f;
    for (const unsigned rate : {8000u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
        SCOPED_TRACE(rate);
        Mixer mixer;
        mixer.setRate(rate);
        PullBackend output{{}};
        ASSERT_TRUE(output.open(nullptr, rate, mixer));
        const auto h = mixer.add(std::make_unique<LevelSource>(kLevel, rate));
        mixer.play(h, true);
        const std::size_t window = rate / 100; // 10 ms
        const auto start = output.pull(window);
        std::size_t ramp = 0;
        while (ramp < window && start[2 * ramp] < kLevel) {
            ++ramp;
        }
        EXPECT_NEAR(static_cast<double>(ramp) / rate, 0.004, 1.0 / rate);
        for (std::size_t i = 0; i < ramp; ++i) {
            ASSERT_NEAR(start[2 * i], kLevel * static_cast<float>(i) / ramp, 1e-6f) << i;
        }
        for (std::size_t i = ramp; i < window; ++i) {
            ASSERT_EQ(start[2 * i], kLevel) << i;
        }

        mixer.stop(h);
        const auto stop = output.pull(window);
        for (std::size_t i = 0; i < ramp; ++i) {
            ASSERT_NEAR(stop[2 * i], kLevel * static_cast<float>(ramp - i) / ramp, 1e-6f) << i;
        }
        for (std::size_t i = ramp; i < window; ++i) {
            ASSERT_EQ(stop[2 * i], 0.0f) << i;
        }
    }
}

} // namespace
} // namespace audiolib
