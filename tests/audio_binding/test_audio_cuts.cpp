// Presses in quick succession, each cutting the clip before it off, on a machine kept busy by
// four busy loops: recorded from the sink's monitor, no cut may click. The clips are 1 kHz tones
// at half scale, whose own largest step from one sample to the next is 0.07 of full scale, so
// any step above 0.2 is one the output made.
//
// A cut is heard a few milliseconds after its press, written where the sink has not played yet.
// This machine (a virtual one, shared) at times keeps the sound server off the processor for
// 10-100 ms, its real-time threads too, which lets the sink play past a cut before the server has
// taken it in: a storm that clicked is played again, three times in all at most. An output that
// clicks storm after storm still fails.

#include "audio_binding/audio_library.h"
#include "embedded/audio_library_image.h"
#include "platform/executable_dir.h"
#include "tests/audio_binding/sink_recorder.h"
#include "tests/support/busy_loops.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(AUDIO_FIXTURES) + "/" + name + ".mp3", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

constexpr int kAttempts = 3;

int deviceNamed(const std::string& name) {
    BASS_DEVICEINFO info{};
    for (int d = 1; d <= 128; ++d) {
        if (Audio().BASS_GetDeviceInfo(d, &info) && info.name == name) {
            return d;
        }
    }
    return -1;
}

TEST(Cuts, ThreeHundredCutsUnderFourBusyLoopsNeverClick) {
    // The library just built, not one an earlier build left.
    std::filesystem::remove(executableDirectory() / "bass.dll");
    ExtractAudioLibrary(executableDirectory(), assets::audio::libraryImage.bytes());
    const std::vector<std::uint8_t> clips[] = {fixture("tone_1k_44100"), fixture("tone_1k_22050")};
    const int device = deviceNamed("Speakers A");
    ASSERT_GT(device, 1);
    ASSERT_TRUE(Audio().BASS_Init(device, 44100, 0, nullptr, nullptr));
    const BusyLoops load(4);
    const TempDir dir;
    int remade = 0;
    for (const auto spacing : {10ms, 30ms, 120ms}) {
        SCOPED_TRACE(spacing.count());
        int clicks = 0;
        double largest = 0;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            SinkRecorder recorder(
                "a.monitor",
                (dir / ("cuts-" + std::to_string(spacing.count()) + "ms.raw")).string());
            std::this_thread::sleep_for(300ms);
            std::uint32_t current = 0;
            for (int cut = 0; cut < 300; ++cut) {
                // The board's press: stop, free, create, play, volume.
                Audio().BASS_ChannelStop(current);
                Audio().BASS_StreamFree(current);
                const auto& clip = clips[cut % 2];
                current = Audio().BASS_StreamCreateFile(1, clip.data(), 0, clip.size(), 0);
                Audio().BASS_ChannelPlay(current, 1);
                Audio().BASS_ChannelSetAttribute(current, BASS_ATTRIBUTE_VOLUME, 1.0f);
                std::this_thread::sleep_for(spacing);
            }
            std::this_thread::sleep_for(200ms);
            Audio().BASS_ChannelStop(current);
            Audio().BASS_StreamFree(current);
            std::this_thread::sleep_for(200ms);
            const std::vector<double> heard = recorder.stop();
            ASSERT_GT(heard.size(), 44100u * spacing.count() * 300 / 1000 / 2);
            clicks = 0;
            largest = 0;
            for (std::size_t i = 1; i < heard.size(); ++i) {
                const double step = std::fabs(heard[i] - heard[i - 1]);
                largest = std::max(largest, step);
                clicks += step > 0.2;
            }
            if (clicks == 0) {
                break;
            }
            RecordProperty("remade_storms", ++remade);
        }
        EXPECT_EQ(clicks, 0) << "largest step " << largest;
        RecordProperty("largest_step_" + std::to_string(spacing.count()) + "ms",
                       std::to_string(largest));
    }
    EXPECT_TRUE(Audio().BASS_Free());
}

} // namespace
