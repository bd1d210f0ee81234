// Every clip is heard the moment it is played: decoded and mixed by our audio library as the board
// plays it (stop, free, create, play from the start, volume), its first sample above −40 dBFS
// comes within 2 ms of the stream's start. A clip that swells in keeps its swell: its first sample
// above −60 dBFS comes within 2 ms of the start, and it reaches −40 dBFS as late as it was
// recorded to.

#include "assets/clip_catalogue.h"
#include "audiolib/audio_engine.h"
#include "audiolib/pull_backend.h"
#include "tests/assets_clips/swelling_clips.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr unsigned kRate = 44100;
constexpr double kAllowanceMs = 2.0;

// Clips whose own attack rises from −60 to −40 dBFS more slowly than the allowance: from their
// first sample above −60 dBFS (where the stream starts), in an independent decode.
struct SlowAttack {
    int button;
    double riseMs;
};
constexpr SlowAttack kSlowAttacks[] = {
    {54, 2.79}, // at −41 dBFS after 1.3 ms, past −40 dBFS after 2.8 ms
};
// Where the swelling clips pass −40 dBFS, from their first sample above −60 dBFS.
struct Swell {
    int button;
    double riseMs;
};
constexpr Swell kSwells[] = {{29, 1.6}, {47, 140.6}, {70, 46.9}, {79, 274.9}};

// Milliseconds from the first frame to the first sample above `level`.
std::optional<double> firstAbove(const std::vector<float>& stereo, float level) {
    for (std::size_t i = 0; i < stereo.size(); ++i) {
        if (std::fabs(stereo[i]) > level) {
            return static_cast<double>(i / 2) * 1000.0 / kRate;
        }
    }
    return std::nullopt;
}

TEST(ClipStarts, EveryClipIsHeardWithin2msOfItsStart) {
    const std::set<int> swelling = swellingClips();
    ASSERT_FALSE(swelling.empty()) << "clips.tsv names the clips that swell in";
    audiolib::PullBackend output{{}};
    audiolib::AudioEngine engine{output};
    ASSERT_TRUE(engine.init(1, kRate));
    std::uint32_t current = 0;
    for (const ClipEntry& e : ClipCatalogue()) {
        SCOPED_TRACE("按钮" + std::to_string(e.button));
        engine.stop(current);
        engine.freeStream(current);
        output.pull(kRate / 100); // the clip before fades out
        const auto bytes = e.clip.bytes();
        current = engine.createStream(true, bytes.data(), 0, bytes.size());
        ASSERT_NE(current, 0u);
        engine.play(current, true);
        engine.setAttribute(current, 2, 1.0f);
        const auto heard = output.pull(kRate / 2);
        const auto loud = firstAbove(heard, 0.01f);
        const auto faint = firstAbove(heard, 0.001f);
        ASSERT_TRUE(loud && faint) << "sounds within its first half second";
        EXPECT_LE(*faint, kAllowanceMs) << "the stream starts at the clip's first sound";
        double allowance = kAllowanceMs;
        for (const auto& slow : kSlowAttacks) {
            allowance = slow.button == e.button ? slow.riseMs + kAllowanceMs : allowance;
        }
        if (swelling.count(e.button)) {
            const auto swell = std::find_if(std::begin(kSwells), std::end(kSwells),
                                            [&](const Swell& s) { return s.button == e.button; });
            ASSERT_NE(swell, std::end(kSwells));
            EXPECT_GE(*loud, swell->riseMs - kAllowanceMs) << "keeps its swell";
            allowance = swell->riseMs + kAllowanceMs;
        }
        EXPECT_LE(*loud, allowance);
    }
    engine.free();
}

} // namespace
