/*
 * Runs parseMpegHeader over two tables of four-byte headers: the first must give the listed
 * fields, the second must give no header at all. Nothing is decoded, so a frame's size and length
 * are checked from its header alone.
 */
#include "audiolib/mpeg_header.h"

#include <array>
#include <gtest/gtest.h>

namespace audiolib {
namespace {

struct HeaderCase {
    const char* what;
    std::uint8_t bytes[4];
    MpegHeader::Version version;
    int layer;
    unsigned rate;
    unsigned bitRate;
    unsigned channels;
    // In bytes, header included and rounded down: 144 * 128000 / 44100 = 417.96 gives 417, and the
    // padding bit makes it 418.
    std::size_t frameSize;
    // MPEG-2 and 2.5 Layer III frames hold 576 samples, half of MPEG-1's, so their size uses 72
    // for 144: 72 * 80000 / 22050 = 261.2 gives 261.
    unsigned samplesPerFrame;
};

const HeaderCase kHeaders[] = {
    {"MPEG-1 L3 128k 44.1k joint",
     {0xFF, 0xFB, 0x90, 0x44},
     MpegHeader::Version::Mpeg1,
     3,
     44100,
     128000,
     2,
     417,
     1152},
    {"MPEG-1 L3 128k 44.1k padded",
     {0xFF, 0xFB, 0x92, 0x44},
     MpegHeader::Version::Mpeg1,
     3,
     44100,
     128000,
     2,
     418,
     1152},
    {"MPEG-1 L3 320k 48k stereo",
     {0xFF, 0xFB, 0xE4, 0x00},
     MpegHeader::Version::Mpeg1,
     3,
     48000,
     320000,
     2,
     960,
     1152},
    {"MPEG-2 L3 80k 22.05k mono",
     {0xFF, 0xF3, 0x90, 0xC4},
     MpegHeader::Version::Mpeg2,
     3,
     22050,
     80000,
     1,
     261,
     576},
    {"MPEG-2 L3 32k 16k stereo",
     {0xFF, 0xF3, 0x48, 0x00},
     MpegHeader::Version::Mpeg2,
     3,
     16000,
     32000,
     2,
     144,
     576},
    {"MPEG-2.5 L3 24k 11.025k mono",
     {0xFF, 0xE3, 0x30, 0xC0},
     MpegHeader::Version::Mpeg25,
     3,
     11025,
     24000,
     1,
     156,
     576},
    {"MPEG-1 L2 192k 44.1k",
     {0xFF, 0xFD, 0xA0, 0x00},
     MpegHeader::Version::Mpeg1,
     2,
     44100,
     192000,
     2,
     626,
     1152},
    {"MPEG-1 L1 384k 32k",
     {0xFF, 0xFF, 0xC8, 0x00},
     MpegHeader::Version::Mpeg1,
     1,
     32000,
     384000,
     2,
     576,
     384},
};

TEST(MpegHeader, ParsesEveryVersionLayerAndMode) {
    for (const auto& c : kHeaders) {
        SCOPED_TRACE(c.what);
        const auto h = parseMpegHeader(c.bytes);
        // Ends the test here on an empty result, which the lines below would dereference.
        ASSERT_TRUE(h);
        EXPECT_EQ(h->version, c.version);
        EXPECT_EQ(h->layer, c.layer);
        EXPECT_EQ(h->sampleRate, c.rate);
        EXPECT_EQ(h->bitRate, c.bitRate);
        EXPECT_EQ(h->channels, c.channels);
        EXPECT_EQ(h->frameSize, c.frameSize);
        EXPECT_EQ(h->samplesPerFrame, c.samplesPerFrame);
    }
}

TEST(MpegHeader, RejectsWhatNoFrameCanBe) {
    // All but the zero bytes are the valid header FF FB 90 44 with one field spoiled, so a wrongly
    // accepted entry points at the check for that field.
    const std::pair<const char*, std::array<std::uint8_t, 4>> kBad[] = {
        {"no sync", {0xFF, 0x1B, 0x90, 0x44}},
        {"reserved version", {0xFF, 0xEB, 0x90, 0x44}},
        {"reserved layer", {0xFF, 0xF9, 0x90, 0x44}},
        {"free format", {0xFF, 0xFB, 0x00, 0x44}},
        {"bad bit rate", {0xFF, 0xFB, 0xF0, 0x44}},
        {"reserved rate", {0xFF, 0xFB, 0x9C, 0x44}},
        {"reserved emphasis", {0xFF, 0xFB, 0x90, 0x46}},
        {"zero bytes", {0, 0, 0, 0}},
    };
    for (const auto& [what, bytes] : kBad) {
        EXPECT_FALSE(parseMpegHeader(bytes.data())) << what;
    }
}

} // namespace
} // namespace audiolib
