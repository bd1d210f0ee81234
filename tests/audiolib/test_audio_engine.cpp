/*
 * Drives the audio engine without sound hardware: a pull backend stands for the output and yields
 * mixed frames only when a test asks for them. A test opens a device by number with init, makes a
 * stream from bytes or a file, plays it and examines the interleaved stereo samples it pulls.
 * Streams need an open output, and free ends them and closes it before another init. Many tests
 * plug and unplug devices to check that a number stays with the card it first named.
 */
#include "audiolib/audio_engine.h"
#include "audiolib/bass.h"
#include "audiolib/pull_backend.h"
#include "tests/audiolib/fixture_files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace audiolib {
namespace {

using testing::readFixture;

class AudioEngineTest : public ::testing::Test {
protected:
    // True marks the source as bytes in memory, where false would mean a file path. The result is
    // the stream's handle, or 0 when none could be made.
    std::uint32_t create(const std::vector<std::uint8_t>& bytes) {
        return engine.createStream(true, bytes.data(), 0, bytes.size());
    }
    // Pulls until the output has been silent for a while; gives every frame until then.
    std::vector<float> playOut(std::size_t limit = 200000) {
        std::vector<float> all;
        // The limit counts frames while the vector holds two samples for each, so the default
        // stops at 400000 samples, about 4.5 seconds at 44100 Hz.
        while (all.size() < 2 * limit) {
            const auto block = output.pull(256);
            all.insert(all.end(), block.begin(), block.end());
            // An empty block means that no device is open. A block of zeros ends the loop too, but
            // is still part of the result.
            if (block.empty() ||
                std::all_of(block.begin(), block.end(), [](float v) { return v == 0; })) {
                break;
            }
        }
        return all;
    }

    // Declared before the engine that uses it, so it is built first and destroyed last.
    PullBackend output{{"Speakers A", "耳机 B"}};
    AudioEngine engine{output};
    const std::vector<std::uint8_t> tone = readFixture("tone_1k_44100");
};

TEST_F(AudioEngineTest, ListsNoSoundTheDefaultAndEveryDeviceByName) {
    const auto none = engine.deviceInfo(0);
    const auto standard = engine.deviceInfo(1);
    const auto a = engine.deviceInfo(2);
    const auto b = engine.deviceInfo(3);
    ASSERT_TRUE(none && standard && a && b);
    EXPECT_STREQ(none->name, "No sound");
    EXPECT_STREQ(standard->name, "Default");
    EXPECT_TRUE(standard->flags & BASS_DEVICEINFO_DEFAULT);
    EXPECT_STREQ(a->name, "Speakers A");
    EXPECT_STREQ(b->name, "耳机 B");
    EXPECT_STREQ(b->driver, "pull");
    EXPECT_FALSE(a->flags & BASS_DEVICEINFO_DEFAULT);
    // Two named cards take the numbers 2 and 3, so 4 is the first without a device.
    EXPECT_FALSE(engine.deviceInfo(4));
    EXPECT_FALSE(engine.deviceInfo(128));
}

TEST_F(AudioEngineTest, DeviceTextsStayValidAfterTheDeviceIsGone) {
    const char* name = engine.deviceInfo(3)->name;
    output.unplug("耳机 B");
    const auto gone = engine.deviceInfo(3);
    ASSERT_TRUE(gone) << "a device that went away keeps its number";
    EXPECT_FALSE(gone->flags & BASS_DEVICEINFO_ENABLED);
    EXPECT_STREQ(name, "耳机 B");
    // Compares the addresses, not the letters: repeated calls must give the same pointer, so
    // callers can keep it.
    EXPECT_EQ(engine.deviceInfo(2)->name, engine.deviceInfo(2)->name);
}

TEST_F(AudioEngineTest, InitOpensTheChosenDeviceAndMarksIt) {
    // Both 1 and -1 mean the default, which the backend records as an empty name.
    const std::pair<int, std::string> kDevices[] = {
        {1, ""}, {-1, ""}, {2, "Speakers A"}, {3, "耳机 B"}};
    for (const auto& [device, name] : kDevices) {
        SCOPED_TRACE(device);
        ASSERT_TRUE(engine.init(device, 44100));
        EXPECT_EQ(output.openDevice(), name);
        EXPECT_EQ(output.openRate(), 44100u);
        // -1 is accepted by init but is no entry in the list, so its flag is looked up under 1.
        EXPECT_TRUE(engine.deviceInfo(device == -1 ? 1 : device)->flags & BASS_DEVICEINFO_OPEN);
        // Each round has to close the output, since init refuses while one is open.
        EXPECT_TRUE(engine.free());
        EXPECT_FALSE(output.openDevice());
    }
}

TEST_F(AudioEngineTest, InitFailsAndChangesNothingWhenTheDeviceIsMissingOrOutputIsOpen) {
    EXPECT_FALSE(engine.init(4, 44100));
    EXPECT_FALSE(engine.init(-2, 44100));
    EXPECT_FALSE(output.openDevice());
    EXPECT_EQ(create(tone), 0u) << "no output is open";
    ASSERT_TRUE(engine.init(2, 44100));
    EXPECT_FALSE(engine.init(3, 44100));
    EXPECT_EQ(output.openDevice(), "Speakers A");
    // The first call closes the output, and the second then has nothing to free.
    EXPECT_FALSE(engine.free() && engine.free());
}

TEST_F(AudioEngineTest, FreeEndsEveryStreamAndInitOpensAnotherDevice) {
    ASSERT_TRUE(engine.init(2, 44100));
    const auto h = create(tone);
    ASSERT_NE(h, 0u);
    engine.play(h, true);
    output.pull(1000);
    ASSERT_TRUE(engine.free());
    EXPECT_FALSE(engine.play(h, true));
    EXPECT_FALSE(engine.freeStream(h));
    ASSERT_TRUE(engine.init(3, 44100));
    EXPECT_EQ(output.openDevice(), "耳机 B");
    const auto again = create(tone);
    EXPECT_GT(again, h) << "handles are never reused";
    EXPECT_TRUE(engine.play(again, true));
    // 1000 frames are 2000 samples; index 1800 is the left sample of frame 900, well inside the
    // clip.
    EXPECT_NE(output.pull(1000)[1800], 0.0f);
}

TEST_F(AudioEngineTest, AMonoClipPlaysOnBothChannelsAtEqualLevelForItsLength) {
    // The second clip has half the output rate and must be resampled, so both are expected to
    // sound for the same 44100 frames.
    for (const char* name : {"tone_1k_44100", "tone_1k_22050"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(engine.init(1, 44100));
        const auto clip = readFixture(name);
        const auto h = create(clip);
        ASSERT_NE(h, 0u);
        engine.play(h, true);
        const auto all = playOut();
        std::size_t sounding = 0;
        double peak = 0;
        for (std::size_t i = 0; i < all.size() / 2; ++i) {
            ASSERT_EQ(all[2 * i], all[2 * i + 1]);
            // Samples near the sine's zero crossings fall under the threshold. At a peak of 0.5
            // that is about 0.13 percent, some 56 of 44100, well within the tolerance of 441.
            sounding += std::fabs(all[2 * i]) > 1e-3 ? 1 : 0;
            peak = std::max(peak, static_cast<double>(std::fabs(all[2 * i])));
        }
        EXPECT_NEAR(static_cast<double>(sounding), 44100.0, 0.01 * 44100) << "one second of tone";
        EXPECT_NEAR(peak, 0.5, 0.05) << "the tone was made 6 dB below full scale";
        engine.free();
    }
}

TEST_F(AudioEngineTest, StreamsComeFromFilesToo) {
    ASSERT_TRUE(engine.init(1, 44100));
    const std::string path = std::string(AUDIO_FIXTURES) + "/id3v1_after.mp3";
    // For a file a length of 0 is accepted, while for bytes in memory it means that there is
    // nothing to play.
    EXPECT_NE(engine.createStream(false, path.c_str(), 0, 0), 0u);
    EXPECT_EQ(engine.createStream(false, "/nonexistent/clip.mp3", 0, 0), 0u);
    EXPECT_EQ(engine.createStream(false, path.c_str(), 1u << 30, 0), 0u) << "offset past the end";
}

TEST_F(AudioEngineTest, BytesWithoutAudioGiveNoStream) {
    ASSERT_TRUE(engine.init(1, 44100));
    // A run of 0xFF looks like the start of an MPEG frame at every byte, but the header fields
    // that follow are invalid, so the search for a frame must not settle on it.
    const std::vector<std::uint8_t> garbage(3000, 0xFF);
    EXPECT_EQ(create(garbage), 0u);
    EXPECT_EQ(create(readFixture("tags_only")), 0u);
    EXPECT_EQ(engine.createStream(true, tone.data(), 0, 0), 0u) << "no bytes";
    EXPECT_EQ(engine.createStream(true, nullptr, 0, 100), 0u);
}

TEST_F(AudioEngineTest, VolumeIsTheOnlyAttributeAndTakesNoNonsense) {
    ASSERT_TRUE(engine.init(1, 44100));
    const auto h = create(tone);
    EXPECT_TRUE(engine.setAttribute(h, BASS_ATTRIBUTE_VOLUME, 0.5f));
    EXPECT_FALSE(engine.setAttribute(h, 1, 0.5f));
    // NaN compares false with everything, so a plain range check could let it through into the
    // mix.
    EXPECT_FALSE(engine.setAttribute(h, BASS_ATTRIBUTE_VOLUME, NAN));
    EXPECT_FALSE(engine.setAttribute(0, BASS_ATTRIBUTE_VOLUME, 1));
}

// Every number keeps naming the device it named first: the board lists the devices once, and
// the number saved in its settings must never open another card.
TEST_F(AudioEngineTest, ALostDeviceGoesSilentKeepsItsNumberAndGetsItBackWhenItReturns) {
    ASSERT_TRUE(engine.init(2, 44100));
    const auto h = create(tone);
    engine.play(h, true);
    output.pull(1000);
    output.unplug("Speakers A");
    // A lost device gives no frames at all, not frames of silence.
    EXPECT_TRUE(output.pull(256).empty());
    // The stream itself outlives the loss of the device; only free ends it.
    EXPECT_TRUE(engine.stop(h));
    EXPECT_TRUE(engine.free());
    ASSERT_TRUE(engine.init(2, 44100)) << "device 2 is gone, and waited for";
    EXPECT_FALSE(output.openDevice()) << "no other card takes its number";
    EXPECT_TRUE(engine.free());
    EXPECT_STREQ(engine.deviceInfo(3)->name, "耳机 B");
    ASSERT_TRUE(engine.init(3, 44100));
    EXPECT_EQ(output.openDevice(), "耳机 B");
    EXPECT_TRUE(engine.free());

    // The old card is recognised by its name and gets 2 back, while the unknown one takes 4, the
    // next number not yet given.
    output.plug("Speakers A");
    output.plug("Speakers C");
    EXPECT_TRUE(engine.deviceInfo(2)->flags & BASS_DEVICEINFO_ENABLED);
    EXPECT_STREQ(engine.deviceInfo(4)->name, "Speakers C") << "a new device, a new number";
    ASSERT_TRUE(engine.init(2, 44100));
    EXPECT_EQ(output.openDevice(), "Speakers A");
}

// Three runs of the library, each with a new engine reading the number file the last one wrote:
// the saved number opens the card it named in the first run, and where that card is missing,
// nothing until it comes.
TEST(AudioEngineRuns, ASavedNumberOpensItsOwnCardInLaterRunsOrWaitsForIt) {
    const TempDir dir;
    const std::filesystem::path file = dir / "numbers";
    struct Case {
        std::vector<std::string> present;
        std::optional<std::string> opens; // where Init(3) plays at once
        bool enabled;
    };
    // The first run gives B the number 3. In the second B is absent, yet 3 still names it. In the
    // third, counting by position would make 3 Speakers C, so only the number file can lead to B.
    const Case runs[] = {
        {{"Speakers A", "Speakers B", "Speakers C"}, "Speakers B", true},
        {{"Speakers A", "Speakers C"}, std::nullopt, false},
        {{"Speakers D", "Speakers C", "Speakers B"}, "Speakers B", true},
    };
    for (const Case& run : runs) {
        SCOPED_TRACE(run.present.size());
        PullBackend output(run.present);
        AudioEngine engine(output, file);
        const auto info = engine.deviceInfo(3);
        ASSERT_TRUE(info);
        EXPECT_STREQ(info->name, "Speakers B");
        EXPECT_EQ(bool(info->flags & BASS_DEVICEINFO_ENABLED), run.enabled);
        EXPECT_TRUE(engine.init(3, 44100));
        EXPECT_EQ(output.openDevice(), run.opens);
        if (!run.opens) {
            // Plugging the card in is enough; no second init is made.
            output.plug("Speakers B");
            EXPECT_EQ(output.openDevice(), "Speakers B") << "played on as soon as it comes";
        }
        engine.free();
        // Four different cards appear over the runs, so the numbers given cannot reach 9.
        EXPECT_FALSE(engine.init(9, 44100)) << "a number never given";
    }
}

// A press made while the device is gone, and the clip its going cut off, are never heard; a press
// once it is back is heard from its start, as on a fresh output.
TEST_F(AudioEngineTest, AfterItsDeviceComesBackNothingStaleIsHeardAndTheNextPressIsWhole) {
    const auto firstFrames = [this](PullBackend& out, AudioEngine& e) {
        const auto h = e.createStream(true, tone.data(), 0, tone.size());
        e.play(h, true);
        return out.pull(4096);
    };
    // An output without named cards, opened as the default, supplies the reference: what a first
    // press sounds like when nothing came before it.
    PullBackend freshOutput({});
    AudioEngine fresh(freshOutput);
    ASSERT_TRUE(fresh.init(1, 44100));
    const auto whole = firstFrames(freshOutput, fresh);

    ASSERT_TRUE(engine.init(3, 44100));
    engine.play(create(tone), true);
    output.pull(2048);
    output.unplug("耳机 B");
    // This press falls in the gap while the device is away, so it must not sound later.
    engine.play(create(tone), true);
    EXPECT_TRUE(output.pull(256).empty());
    output.plug("耳机 B");
    // A full second is pulled, so a late remainder of either clip would show.
    const auto back = output.pull(44100);
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](float v) { return v == 0; }))
        << "silence until a press";
    // Every sample must equal the reference, so even a slight remainder of an earlier stream or a
    // skipped first frame fails.
    EXPECT_EQ(firstFrames(output, engine), whole);
}

// Device 0 lets a program run as usual with nothing to hear: streams are made and played although
// the backend has no device open.
TEST_F(AudioEngineTest, NoSoundOpensWithoutADevice) {
    ASSERT_TRUE(engine.init(0, 44100));
    EXPECT_FALSE(output.openDevice());
    const auto h = create(tone);
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(engine.play(h, true));
    EXPECT_TRUE(engine.free());
}

} // namespace
} // namespace audiolib
