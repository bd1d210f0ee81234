// Every clip of the board, decoded by the audio library's own decoder: no clip is refused or cut
// short by a decoding error, and each gives the samples that its MPEG frames hold, within one
// frame, less the delay and padding that a LAME tag names. The frames are counted by the clip
// reader of the clip-library tests, which shares no code with the library.

#include "audiolib/mpeg_decoder.h"
#include "tests/assets_clips/mp3_layout.h"
#include "tests/e2e_audio/clip_sound.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <vector>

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
        long expected = static_cast<long>(complete) * first.samples;
        if (layout.encoderDelay && layout.encoderPadding) {
            expected -= *layout.encoderDelay + *layout.encoderPadding; // gapless: see below
        }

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

// The clips whose Info frame carries the LAME tag play gapless: the encoder's delay and the
// decoder's own are skipped, so the sound comes within 5 ms of the start, and the padding at the
// end is not played, so the decoded samples are exactly the sound's.
TEST(ClipDecoding, InfoFrameClipsPlayGapless) {
    for (int button : {9, 11, 23, 49}) {
        SCOPED_TRACE("按钮" + std::to_string(button));
        const ByteBlock& clip = soundButton(button).clip;
        const mp3::Layout layout = mp3::readLayout(clip.bytes());
        ASSERT_TRUE(layout.encoderDelay && layout.encoderPadding);
        const long sound = static_cast<long>(layout.frames.size()) * layout.frames.front().samples -
                           *layout.encoderDelay - *layout.encoderPadding;

        const auto decoder = audiolib::MpegDecoder::open(clip.bytes());
        ASSERT_TRUE(decoder);
        const unsigned channels = decoder->channels();
        std::vector<float> block(4096 * channels);
        long frames = 0;
        long onset = -1;
        while (const std::size_t got = decoder->read(block.data(), 4096)) {
            for (std::size_t i = 0; onset < 0 && i < got * channels; ++i) {
                if (std::fabs(block[i]) > 0.01f) { // −40 dBFS
                    onset = frames + static_cast<long>(i / channels);
                }
            }
            frames += static_cast<long>(got);
        }
        EXPECT_EQ(frames, sound);
        ASSERT_GE(onset, 0);
        EXPECT_LE(onset * 1000.0 / decoder->sampleRate(), 5.0) << onset << " samples";
    }
}

} // namespace
