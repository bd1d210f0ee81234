// Every clip sounds the moment it is played: decoded by libmpg123 as any player would decode the
// file, its first sample above −40 dBFS comes no later than 5 ms after the decoder's delay of its
// rate, and no later than 5 ms after the start where an Info frame's LAME tag lets the decoder trim
// that delay. Clips marked in clips.tsv as swelling in by nature are left out.

#include "assets/clip_catalogue.h"
#include "tests/assets_clips/swelling_clips.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mpg123.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr double kThreshold = 0.01; // −40 dBFS
constexpr double kAllowanceMs = 5.0;
// Samples of silence an MPEG Layer III stream carries ahead of its sound when nothing trims
// them: the encoder's 576 and the decoder's 529.
constexpr double kCodecDelaySamples = 576 + 529;

struct Onset {
    long rate = 0;
    std::optional<double> ms; // nothing when no sample within the decoded start passes
};

// Decodes the first `seconds` of the clip with gapless decoding on, as libmpg123 does by default.
Onset firstSound(std::span<const std::uint8_t> bytes, double seconds) {
    Onset onset;
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (!handle) {
        return onset;
    }
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    if (mpg123_open_feed(handle) != MPG123_OK ||
        mpg123_feed(handle, bytes.data(), bytes.size()) != MPG123_OK) {
        mpg123_delete(handle);
        return onset;
    }
    int channels = 1;
    long decoded = 0;
    float buffer[4096];
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(handle, buffer, sizeof buffer, &done);
        if (result == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(handle, &onset.rate, &channels, &encoding);
            continue;
        }
        const std::size_t count = done / sizeof(float);
        for (std::size_t i = 0; i < count; ++i) {
            if (std::fabs(buffer[i]) > kThreshold) {
                onset.ms = (decoded + static_cast<long>(i) / channels) * 1000.0 / onset.rate;
                mpg123_delete(handle);
                return onset;
            }
        }
        decoded += static_cast<long>(count) / channels;
        if (result != MPG123_OK || onset.rate == 0 || decoded > seconds * onset.rate) {
            break;
        }
    }
    mpg123_delete(handle);
    return onset;
}

bool startsWithInfoFrame(int button) {
    return button == 9 || button == 11 || button == 23 || button == 49;
}

TEST(ClipOnsets, EveryClipSoundsRightAfterTheCodecDelay) {
    mpg123_init();
    const std::set<int> swelling = swellingClips();
    ASSERT_FALSE(swelling.empty()) << "clips.tsv names the clips that swell in";
    for (const ClipEntry& e : ClipCatalogue()) {
        if (e.button == 41 || swelling.count(e.button)) {
            continue; // 按钮41 plays 按钮28's clip
        }
        SCOPED_TRACE("按钮" + std::to_string(e.button));
        const Onset onset = firstSound(e.clip.bytes(), 0.5);
        ASSERT_GT(onset.rate, 0) << "decodes";
        ASSERT_TRUE(onset.ms) << "sounds within its first half second";
        const double delayMs =
            startsWithInfoFrame(e.button) ? 0.0 : kCodecDelaySamples * 1000.0 / onset.rate;
        EXPECT_LE(*onset.ms, delayMs + kAllowanceMs)
            << onset.rate << " Hz, codec delay " << delayMs << " ms";
    }
}

// The effects that must land on the beat: never swelling in, and at 44,100 Hz, where the
// codec's delay is shortest.
TEST(ClipOnsets, ShotsKnocksHitsKissesAndGlassAreSharpAndAtTheHighestRate) {
    const std::set<int> swelling = swellingClips();
    EXPECT_LE(swelling.size(), 8u) << "only a few effects swell in";
    for (int button : {21, 22, 58, 64, 75, 76, 84, 85, 88}) {
        SCOPED_TRACE("按钮" + std::to_string(button));
        EXPECT_FALSE(swelling.count(button));
        for (const ClipEntry& e : ClipCatalogue()) {
            if (e.button == button) {
                EXPECT_EQ(firstSound(e.clip.bytes(), 0.1).rate, 44100);
            }
        }
    }
}

} // namespace
