/*
 * Five threads share one engine: three create, play, alter, stop and free streams, one pulls the
 * mix, and one frees and opens the engine again under them. Results in the loops go unchecked,
 * since a call may land while the engine is closed.
 */
#include "audiolib/audio_engine.h"
#include "audiolib/bass.h"
#include "audiolib/pull_backend.h"
#include "tests/audiolib/fixture_files.h"

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace audiolib {
namespace {

// Every call from several threads at once while the output pulls the mix on its own thread:
// nothing crashes, deadlocks or races (this test also runs under ThreadSanitizer).
TEST(AudioEngineThreads, CallsFromManyThreadsWhileTheOutputMixes) {
    PullBackend output{{"Speakers A", "Speakers B"}};
    AudioEngine engine{output};
    const auto clip = testing::readFixture("mpeg2_22050_mono");
    ASSERT_TRUE(engine.init(2, 44100));

    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> lastHandle{0};
    std::thread mixing([&] {
        while (!done) {
            output.pull(256);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int i = 0; i < 300; ++i) {
                const auto h = engine.createStream(true, clip.data(), 0, clip.size());
                if (h) {
                    lastHandle = h;
                }
                // Takes the newest stored handle or one up to three below it, so a call often
                // meets a stream of another thread or one already freed. Before the first store, 0
                // - 1 wraps to 4294967295.
                const std::uint32_t any = lastHandle - random() % 4;
                engine.play(any, true);
                engine.setAttribute(any, BASS_ATTRIBUTE_VOLUME, 0.5f);
                if (random() % 2) {
                    engine.stop(any);
                }
                engine.freeStream(h);
                engine.deviceInfo(2);
            }
        });
    }
    std::thread reopening([&] {
        for (int i = 0; i < 20; ++i) {
            engine.free();
            engine.init(2 + i % 2, 44100);
        }
    });
    for (auto& c : callers) {
        c.join();
    }
    reopening.join();
    done = true;
    // Joined last, so the mix is pulled until the other threads have ended.
    mixing.join();
    // Succeeds because the reopening loop ends on an init, not a free.
    EXPECT_TRUE(engine.free());
}

} // namespace
} // namespace audiolib
