// The fallback output heard: SDL's disk driver writes what the SDL output plays to a file, as raw
// stereo floats at the open rate, at the pace a sound card would take it.

#include "audiolib/audio_engine.h"
#include "audiolib/sdl_backend.h"
#include "tests/audio_binding/sink_recorder.h"
#include "tests/audiolib/fixture_files.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace audiolib {
namespace {

constexpr unsigned kRate = 44100;

// The left channel of a file of stereo floats.
std::vector<double> leftChannel(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<double> left;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        left.push_back(frame[0]);
    }
    return left;
}

TEST(SdlOutput, TheOneKilohertzToneIsPlayedWholeAtItsLevelAndPitch) {
    const auto file =
        std::filesystem::temp_directory_path() / ("sdl-disk-" + std::to_string(getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    SdlBackend backend;
    AudioEngine engine(backend);
    ASSERT_EQ(backend.driver(), "disk");
    ASSERT_TRUE(engine.init(1, kRate));
    const auto tone = testing::readFixture("tone_1k_44100");
    const std::uint32_t stream = engine.createStream(true, tone.data(), 0, tone.size());
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(engine.play(stream, true));
    // The clip and a quarter of a second of silence after it, written at the card's pace.
    const std::uintmax_t wanted = kRate * 2 * sizeof(float) * 5 / 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    while (std::filesystem::file_size(file, error) < wanted &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(engine.free());
    const Heard heard = analyse(leftChannel(file));
    std::filesystem::remove(file);
    EXPECT_NEAR(heard.seconds, 1.0, 0.01);
    EXPECT_NEAR(heard.span, 1.0, 0.01);
    EXPECT_NEAR(heard.peak, 0.5, 0.05);
    EXPECT_NEAR(heard.frequency, 1000.0, 3.0);
}

} // namespace
} // namespace audiolib
