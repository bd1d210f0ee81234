// The real library, extracted and bound by name, playing on a PulseAudio daemon with three null
// sinks that the test fixture starts (pulse_start.sh) and stops (pulse_stop.sh).

#include "audio_binding/audio_library.h"
#include "embedded/audio_library_image.h"
#include "platform/executable_dir.h"
#include "tests/audio_binding/sink_recorder.h"
#include "tests/platform/temp_dir.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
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

std::string descriptionOf(const std::string& sink) {
    return "Speakers " + std::string(1, static_cast<char>(std::toupper(sink[0])));
}

// Plays `clip` on `sink` ("a", "b" or "c"), opened by `device`, while recording its monitor and
// another's.
Played playOn(const std::string& sink, const std::vector<std::uint8_t>& clip, int device) {
    const std::string other = sink == "a" ? "b" : "a";
    const TempDir dir; // its own, so runs side by side never share a recording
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

Played playOn(const std::string& sink, const std::vector<std::uint8_t>& clip) {
    return playOn(sink, clip, devices().at(descriptionOf(sink)));
}

// Opens `device` and has `clip` playing there for 200 ms; gives the stream.
std::uint32_t startPlaying(const std::vector<std::uint8_t>& clip, int device) {
    if (!Audio().BASS_Init(device, 44100, 0, nullptr, nullptr)) {
        return 0;
    }
    const std::uint32_t stream = Audio().BASS_StreamCreateFile(1, clip.data(), 0, clip.size(), 0);
    Audio().BASS_ChannelPlay(stream, 1);
    std::this_thread::sleep_for(200ms);
    return stream;
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

void unloadSink(const std::string& sink) {
    ASSERT_EQ(run("pactl unload-module $(pactl list short modules | awk '/sink_name=" + sink +
                  " / {print $1}')"),
              0);
}

void loadSink(const std::string& sink) {
    ASSERT_EQ(run("pactl load-module module-null-sink sink_name=" + sink +
                  " \"sink_properties='device.description=\\\"" + descriptionOf(sink) +
                  "\\\"'\" >/dev/null"),
              0);
    // An idle null sink stalls the first stream on it: keep it busy, as the fixture does.
    run("pacat -d " + sink +
        " --latency-msec=10 --raw /dev/zero </dev/null >/dev/null 2>&1 & "
        "echo $! >> \"$SB_PULSE_DIR/pacat.pids\"");
    std::this_thread::sleep_for(2s);
}

// The level of each millisecond of `samples` from the first one with sound to the last.
std::vector<double> levels(const std::vector<double>& samples) {
    std::vector<double> peaks;
    for (std::size_t w = 0; w + 44 <= samples.size(); w += 44) {
        double peak = 0;
        for (std::size_t i = w; i < w + 44; ++i) {
            peak = std::max(peak, std::fabs(samples[i]));
        }
        peaks.push_back(peak);
    }
    const auto sounding = [](double p) { return p > 0.01; };
    const auto first = std::find_if(peaks.begin(), peaks.end(), sounding);
    const auto last = std::find_if(peaks.rbegin(), peaks.rend(), sounding).base();
    return first < last ? std::vector<double>(first, last) : std::vector<double>{};
}

class AudioOutput : public ::testing::Test {
protected:
    // A library left by an earlier build would be kept as it is: start from none, so the one
    // written is the one just built.
    static void SetUpTestSuite() {
        std::filesystem::remove(executableDirectory() / "bass.dll");
        ExtractAudioLibrary(executableDirectory(), assets::audio::libraryImage.bytes());
    }
};

TEST_F(AudioOutput, TheLibraryIsWrittenBesideTheProgram) {
    EXPECT_TRUE(std::filesystem::exists(executableDirectory() / "bass.dll"));
}

TEST_F(AudioOutput, TheDeviceListNamesEverySink) {
    const auto numbers = devices();
    EXPECT_EQ(numbers.count("Default"), 1u);
    EXPECT_EQ(numbers.count("Speakers A"), 1u);
    EXPECT_EQ(numbers.count("Speakers B"), 1u);
    EXPECT_EQ(numbers.count("Speakers C"), 1u);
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

// The sink a clip plays on goes away mid-clip, then comes back: nothing crashes, every number
// keeps naming its device, the lost one cannot be opened while it is gone, the others play where
// their names say, and the returning sink has its old number.
TEST_F(AudioOutput, ASinkThatGoesAndComesBackKeepsItsNumberAndNoOtherTakesIt) {
    const auto tone = fixture("tone_1k_44100");
    const auto before = devices();
    const std::uint32_t stream = startPlaying(tone, before.at("Speakers B"));
    ASSERT_NE(stream, 0u);
    unloadSink("b");
    std::this_thread::sleep_for(500ms);
    Audio().BASS_ChannelStop(stream);
    Audio().BASS_ChannelPlay(stream, 1);
    EXPECT_TRUE(Audio().BASS_Free());

    BASS_DEVICEINFO info{};
    ASSERT_TRUE(Audio().BASS_GetDeviceInfo(before.at("Speakers B"), &info));
    EXPECT_STREQ(info.name, "Speakers B");
    EXPECT_FALSE(info.flags & BASS_DEVICEINFO_ENABLED);
    EXPECT_FALSE(Audio().BASS_Init(before.at("Speakers B"), 44100, 0, nullptr, nullptr));
    for (const std::string sink : {"a", "c"}) {
        SCOPED_TRACE(sink);
        const Played played = playOn(sink, tone, before.at(descriptionOf(sink)));
        EXPECT_NEAR(played.on.seconds, 1.0, 0.01);
    }

    loadSink("b");
    EXPECT_EQ(devices(), before);
    const Played played = playOn("b", tone, before.at("Speakers B"));
    EXPECT_NEAR(played.on.seconds, 1.0, 0.01);
}

// Closing the output mid-clip lets the fade-out be heard: the sound falls along the ramp over a
// few milliseconds instead of stopping dead.
TEST_F(AudioOutput, FreeDuringAClipFallsToSilenceAlongTheRamp) {
    const auto tone = fixture("tone_1k_44100");
    const TempDir dir; // its own, so runs side by side never share a recording
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(Audio().BASS_Init(devices().at("Speakers A"), 44100, 0, nullptr, nullptr));
        const std::uint32_t stream =
            Audio().BASS_StreamCreateFile(1, tone.data(), 0, tone.size(), 0);
        SinkRecorder recorder("a.monitor", (dir / "rec-free.raw").string());
        std::this_thread::sleep_for(300ms);
        Audio().BASS_ChannelPlay(stream, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 37 * attempt));
        Audio().BASS_Free();
        std::this_thread::sleep_for(200ms);
        const auto heard = levels(recorder.stop());
        ASSERT_GT(heard.size(), 250u);
        EXPECT_LT(heard.size(), 450u) << "the sound ends at the free";
        const std::vector<double> tail(heard.end() - 4, heard.end());
        EXPECT_GT(heard[heard.size() - 6], 0.45) << "full level just before";
        EXPECT_LT(tail.back(), 0.25) << "the last millisecond is quiet";
        // The tone's own level varies by a little from one millisecond to the next.
        for (std::size_t i = 1; i < tail.size(); ++i) {
            EXPECT_LE(tail[i], tail[i - 1] + 0.01) << "falling all along, at " << i;
        }
    }
}

// The sound server is killed and started again: nothing crashes, the open output goes silent,
// and the next Init opens output on the new server.
TEST_F(AudioOutput, AfterTheServerRestartsInitOpensOutputAgain) {
    const auto tone = fixture("tone_1k_44100");
    const auto before = devices();
    const std::uint32_t stream = startPlaying(tone, before.at("Speakers C"));
    ASSERT_NE(stream, 0u);
    ASSERT_EQ(run("\"$SB_PULSE_START\" \"$SB_PULSE_DIR\""), 0);
    Audio().BASS_ChannelPlay(stream, 1);
    Audio().BASS_ChannelSetAttribute(stream, BASS_ATTRIBUTE_VOLUME, 0.5f);
    EXPECT_TRUE(Audio().BASS_Free());
    EXPECT_EQ(devices(), before) << "the same sinks under the same numbers";
    const Played played = playOn("c", tone, before.at("Speakers C"));
    EXPECT_NEAR(played.on.seconds, 1.0, 0.01);
}

} // namespace
