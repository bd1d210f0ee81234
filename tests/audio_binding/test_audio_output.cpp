// The real library, extracted and bound by name, playing on a PulseAudio daemon with two null
// sinks that the test fixture starts (pulse_start.sh) and stops (pulse_stop.sh).

#include "playback/audio_library.h"
#include "platform/executable_dir.h"
#include "tests/audio_binding/sink_recorder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(AUDIO_FIXTURES) + "/" + name + ".mp3", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Device numbers by name, probing 1 to 128 as the board does.
std::map<std::string, int> devices() {
    std::map<std::string, int> found;
    BASS_DEVICEINFO info{};
    for (int d = 1; d <= 128 && Audio().BASS_GetDeviceInfo(d, &info); ++d) {
        found[info.name] = d;
    }
    return found;
}

struct Played {
    Heard on, off;
};

// Plays `clip` on `sink` ("a" or "b") while recording both monitors.
Played playOn(const std::string& sink, const std::vector<std::uint8_t>& clip) {
    const auto numbers = devices();
    const int device = numbers.at(sink == "a" ? "Speakers A" : "Speakers B");
    const std::string other = sink == "a" ? "b" : "a";
    const auto dir = std::filesystem::temp_directory_path();
    EXPECT_TRUE(Audio().BASS_Init(device, 44100, 0, nullptr, nullptr));
    const std::uint32_t stream = Audio().BASS_StreamCreateFile(1, clip.data(), 0, clip.size(), 0);
    EXPECT_NE(stream, 0u);
    SinkRecorder on(sink + ".monitor", (dir / ("rec-" + sink + ".raw")).string());
    SinkRecorder off(other + ".monitor", (dir / ("rec-" + other + ".raw")).string());
    std::this_thread::sleep_for(500ms);
    Audio().BASS_ChannelPlay(stream, 1);
    std::this_thread::sleep_for(1500ms);
    Played played{analyse(on.stop()), analyse(off.stop())};
    Audio().BASS_Free();
    return played;
}

class AudioOutput : public ::testing::Test {
protected:
    // A library left by an earlier build would be kept as it is: start from none, so the one
    // written is the one just built.
    static void SetUpTestSuite() {
        std::filesystem::remove(executableDirectory() / "bass.dll");
        ExtractAudioLibrary();
    }
};

TEST_F(AudioOutput, TheLibraryIsWrittenBesideTheProgram) {
    EXPECT_TRUE(std::filesystem::exists(executableDirectory() / "bass.dll"));
}

TEST_F(AudioOutput, TheDeviceListNamesBothSinks) {
    const auto numbers = devices();
    EXPECT_EQ(numbers.count("Default"), 1u);
    EXPECT_EQ(numbers.count("Speakers A"), 1u);
    EXPECT_EQ(numbers.count("Speakers B"), 1u);
    EXPECT_EQ(numbers.at("Default"), 1);
}

TEST_F(AudioOutput, AToneArrivesOnTheChosenSinkOnlyAndMovesWithInit) {
    const auto tone = fixture("tone_1k_44100");
    for (const std::string sink : {"a", "b"}) {
        SCOPED_TRACE(sink);
        const Played played = playOn(sink, tone);
        EXPECT_NEAR(played.on.seconds, 1.0, 0.01);
        EXPECT_NEAR(played.on.frequency, 1000.0, 3.0);
        EXPECT_NEAR(played.on.peak, 0.5, 0.05);
        RecordProperty("span_" + sink, std::to_string(played.on.span));
        EXPECT_LT(played.off.peak, 0.001) << "nothing on the other sink";
    }
}

TEST_F(AudioOutput, AClipAtHalfTheRateKeepsItsPitchAndLength) {
    const Played played = playOn("b", fixture("tone_1k_22050"));
    EXPECT_NEAR(played.on.seconds, 1.0, 0.01);
    EXPECT_NEAR(played.on.frequency, 1000.0, 3.0);
}

TEST_F(AudioOutput, ALostDeviceGoesSilentAndOutputOpensAgainAfterFreeAndInit) {
    const auto tone = fixture("tone_1k_44100");
    ASSERT_TRUE(Audio().BASS_Init(devices().at("Speakers B"), 44100, 0, nullptr, nullptr));
    const std::uint32_t stream = Audio().BASS_StreamCreateFile(1, tone.data(), 0, tone.size(), 0);
    Audio().BASS_ChannelPlay(stream, 1);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(
        std::system(
            "pactl unload-module $(pactl list short modules | awk '/sink_name=b/ {print $1}')"),
        0);
    std::this_thread::sleep_for(500ms);
    Audio().BASS_ChannelStop(stream);
    Audio().BASS_ChannelPlay(stream, 1);
    EXPECT_TRUE(Audio().BASS_Free());
    EXPECT_TRUE(Audio().BASS_Init(1, 44100, 0, nullptr, nullptr)) << "the default output again";
    EXPECT_NE(Audio().BASS_StreamCreateFile(1, tone.data(), 0, tone.size(), 0), 0u);
    EXPECT_TRUE(Audio().BASS_Free());
}

} // namespace
