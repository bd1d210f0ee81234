#include "audiolib/decoded_stream.h"
#include "audiolib/mpeg_decoder.h"
#include "tests/audiolib/fixture_files.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace audiolib {
namespace {

using testing::decodeAll;
using testing::readFixture;

// Clips whose bytes are the frames alone, with the frames they decode to (all of them: these
// carry no Info frame), or exactly the encoded samples where an Info frame allows gapless decoding.
struct BareClip {
    const char* name;
    unsigned rate;
    unsigned channels;
    std::size_t frames;
};

const BareClip kBareClips[] = {
    {"mpeg1_44100_stereo", 44100, 2, 14976},   {"mpeg1_44100_joint", 44100, 2, 14976},
    {"mpeg1_44100_mono", 44100, 1, 14976},     {"mpeg2_22050_mono", 22050, 1, 8064},
    {"mpeg2_24000_mono", 24000, 1, 8640},      {"mpeg2_16000_stereo", 16000, 2, 6336},
    {"mpeg25_11025_mono", 11025, 1, 5760},     {"vbr_mpeg1_44100_joint", 44100, 2, 19584},
    {"vbr_mpeg25_11025_mono", 11025, 1, 8064}, {"info_frame", 44100, 2, 13230},
    {"tone_1k_44100", 44100, 1, 44100},        {"tone_1k_22050", 22050, 1, 22050},
};

TEST(MpegDecoder, DecodesEveryVersionRateModeAndBitRateToItsLength) {
    for (const auto& clip : kBareClips) {
        SCOPED_TRACE(clip.name);
        const auto bytes = readFixture(clip.name);
        const auto decoder = MpegDecoder::open(bytes);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->sampleRate(), clip.rate);
        EXPECT_EQ(decoder->channels(), clip.channels);
        const auto samples = decodeAll(*decoder);
        const std::size_t frameLength = decoder->range().first.samplesPerFrame;
        // Within one frame; an Info frame decoded as sound would add a whole frame.
        EXPECT_LT(std::abs(static_cast<long>(samples.size() / clip.channels) -
                           static_cast<long>(clip.frames)),
                  static_cast<long>(frameLength));
    }
}

// lame's own Info frame carries its LAME tag: the encoder's delay and the padding are trimmed, so
// the sweep sounds from the first samples and the decoder gives exactly the 0.3 s encoded.
TEST(MpegDecoder, ALameTagTrimsTheEncodersDelayAndPadding) {
    const auto bytes = readFixture("info_frame");
    const auto decoder = MpegDecoder::open(bytes);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->range().begin, 0u) << "the Info frame reaches the decoder";
    const auto samples = decodeAll(*decoder);
    EXPECT_EQ(samples.size(), 2u * 13230);
    const auto loud = std::find_if(samples.begin(), samples.end(),
                                   [](float x) { return std::fabs(x) > 0.01f; }); // −40 dBFS
    EXPECT_LE((loud - samples.begin()) / 2, 44100 * 5 / 1000) << "sounds within 5 ms";
}

// Each clip is mpeg1_44100_joint with tags, zeros or junk around it; the tags hold copies of real
// frames. Only the clip's own frames may be decoded: the samples must be the very same.
TEST(MpegDecoder, TagsAndJunkAroundTheFramesAddNoSamples) {
    const auto referenceBytes = readFixture("mpeg1_44100_joint");
    const auto reference = MpegDecoder::open(referenceBytes);
    ASSERT_TRUE(reference);
    const auto expected = decodeAll(*reference);
    for (const char* name :
         {"id3v2", "id3v2_twice", "id3v24", "zeros_before", "id3v2_junk_before", "id3v1_after",
          "ape_id3v1_after", "ape_lyrics3_id3v1_after", "lyrics3_after"}) {
        SCOPED_TRACE(name);
        const auto bytes = readFixture(name);
        const auto decoder = MpegDecoder::open(bytes);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decodeAll(*decoder), expected);
    }
}

TEST(MpegDecoder, ALastFrameCutShortIsDroppedAndTheRestPlays) {
    const auto referenceBytes = readFixture("mpeg1_44100_joint");
    const auto reference = MpegDecoder::open(referenceBytes);
    const auto whole = decodeAll(*reference);
    const std::size_t lastFrameStart = whole.size() - 2 * 1152;
    for (const char* name : {"last_frame_cut", "last_frame_cut_id3v1"}) {
        SCOPED_TRACE(name);
        const auto bytes = readFixture(name);
        const auto decoder = MpegDecoder::open(bytes);
        ASSERT_TRUE(decoder);
        const auto samples = decodeAll(*decoder);
        EXPECT_EQ(samples, std::vector<float>(whole.begin(), whole.begin() + lastFrameStart));
    }
}

TEST(MpegDecoder, FindsTheFirstFrameBehindMoreThan64KiBOfJunk) {
    auto bytes = readFixture("mpeg1_44100_joint");
    const auto expected = decodeAll(*MpegDecoder::open(bytes));
    std::mt19937 random(7);
    std::vector<std::uint8_t> junk(70000);
    for (auto& b : junk) {
        b = static_cast<std::uint8_t>(random());
    }
    bytes.insert(bytes.begin(), junk.begin(), junk.end());
    const auto decoder = MpegDecoder::open(bytes);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decodeAll(*decoder), expected);
}

TEST(MpegDecoder, RewindPlaysTheSameSamplesAgain) {
    for (const char* name : {"info_frame", "vbr_mpeg25_11025_mono"}) {
        SCOPED_TRACE(name);
        const auto bytes = readFixture(name);
        const auto decoder = MpegDecoder::open(bytes);
        const auto first = decodeAll(*decoder);
        decoder->rewind();
        EXPECT_EQ(decodeAll(*decoder), first);
    }
}

TEST(DecodedStream, ARestartedResampledStreamGivesTheSameSoundAgain) {
    ResamplerPool pool;
    const auto bytes = readFixture("mpeg2_16000_stereo");
    const auto stream = DecodedStream::fromMemory(bytes, 44100, pool);
    ASSERT_TRUE(stream);
    const auto pullAll = [&] {
        std::vector<float> all(2 * 44100);
        all.resize(2 * stream->pull(all.data(), 44100));
        return all;
    };
    const auto first = pullAll();
    // The clip from where the stream starts, past the codec's lead-in.
    EXPECT_GT(stream->cueFrame(), 0u);
    EXPECT_NEAR(static_cast<double>(first.size() / 2),
                static_cast<double>(6336 - stream->cueFrame()) * 44100.0 / 16000, 2.0);
    stream->rewind();
    EXPECT_EQ(pullAll(), first);
}

TEST(MpegDecoder, GarbageEmptyAndTagOnlyInputHoldNoAudio) {
    std::mt19937 random(1);
    std::vector<std::uint8_t> garbage(20000);
    for (auto& b : garbage) {
        b = static_cast<std::uint8_t>(random());
    }
    const std::vector<std::uint8_t> onlyZeros(5000);
    const std::vector<std::uint8_t> oneHeader = {0xFF, 0xFB, 0x90, 0x44};
    const std::pair<const char*, std::vector<std::uint8_t>> kInputs[] = {
        {"garbage", garbage},
        {"empty", {}},
        {"zeros", onlyZeros},
        {"a header and nothing after it", oneHeader},
        {"tags only", readFixture("tags_only")},
    };
    for (const auto& [what, bytes] : kInputs) {
        EXPECT_FALSE(MpegDecoder::open(bytes)) << what;
    }
}

} // namespace
} // namespace audiolib
