// Every clip of the board, decoded by the audio library's own decoder: no clip is refused or cut
// short by a decoding error, and each gives the samples that its MPEG frames hold, within one
// frame. The frames are counted by the clip reader of the clip-library tests, which shares no code
// with the library.

#include "tests/assets_clips/mp3_layout.h"
#include "tests/e2e_audio/clip_sound.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(ClipDecoding, EveryClipDecodesToTheLengthOfItsFrames) {
    std::set<const std::uint8_t*> seen;
    for (const ClipEntry& entry : ClipCatalogue()) {
        if (!seen.insert(entry.clip.content()).second) {
            continue; // 按钮41 plays the block of 按钮28
        }
        SCOPED_TRACE("按钮" + std::to_string(entry.button));
        const mp3::Layout layout = mp3::readLayout(entry.clip.bytes());
        ASSERT_TRUE(layout.error.empty()) << layout.error;
        const mp3::FrameHeader& first = layout.frames.front();
        const std::size_t complete = layout.frames.size() - (layout.lastFrameCut ? 1 : 0);
        const long expected = static_cast<long>(complete) * first.samples;

        const DecodedClip decoded = decodeClip(entry.clip);
        ASSERT_TRUE(decoded.opened);
        EXPECT_EQ(decoded.sampleRate, static_cast<unsigned>(first.sampleRate));
        EXPECT_EQ(decoded.channels, first.mode == mp3::Mode::Mono ? 1u : 2u);
        EXPECT_LE(std::labs(static_cast<long>(decoded.frames) - expected), first.samples)
            << decoded.frames << " samples decoded, " << expected << " in " << complete
            << " complete frames";
        EXPECT_TRUE(decoded.finite);
        EXPECT_GT(decoded.peak, 0.1) << "the clip is heard";
        EXPECT_LE(decoded.peak, 1.0) << "no clipping";
    }
    EXPECT_EQ(seen.size(), 89u);
}

} // namespace
