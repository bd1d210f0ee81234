/*
 * Checks how the start and end of MP3 audio are found in bytes that may also hold tags, junk and
 * cut frames. The helpers build frames and tags of known length, the tests join them with +, and
 * the expected offsets are sums of those lengths. The two tag functions are called directly, and
 * findAudioRange is given whole inputs. A change to a helper's length therefore moves the offsets
 * that are written as plain numbers.
 */
#include "audiolib/audio_range.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace audiolib {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// The left side is taken by value, so appending leaves the caller's vector as it was.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `count` frames of MPEG-2 Layer III, 8 kbit/s at 22,050 Hz, mono: 26 bytes each.
std::vector<std::uint8_t> frames(std::size_t count) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<std::uint8_t> frame = {0xFF, 0xF3, 0x10, 0xC4};
        out = out + frame + std::vector<std::uint8_t>(22, 0x55);
    }
    return out;
}

// The size is spread over four bytes of seven bits and leaves out the 10 header bytes: 1000
// becomes 0, 0, 7, 104, since 7 * 128 + 104 = 1000. Flag 0x10 adds 10 footer bytes that the size
// does not count either.
std::vector<std::uint8_t> id3v2(std::size_t bodySize, std::uint8_t flags = 0) {
    std::vector<std::uint8_t> tag = {'I',
                                     'D',
                                     '3',
                                     3,
                                     0,
                                     flags,
                                     static_cast<std::uint8_t>(bodySize >> 21 & 0x7F),
                                     static_cast<std::uint8_t>(bodySize >> 14 & 0x7F),
                                     static_cast<std::uint8_t>(bodySize >> 7 & 0x7F),
                                     static_cast<std::uint8_t>(bodySize & 0x7F)};
    return tag + std::vector<std::uint8_t>(bodySize + (flags & 0x10 ? 10 : 0), 0xFF);
}

TEST(AudioRange, SkipsEveryID3v2TagInFront) {
    EXPECT_EQ(skipLeadingTags(frames(2)), 0u);
    EXPECT_EQ(skipLeadingTags(id3v2(100) + frames(2)), 110u);
    EXPECT_EQ(skipLeadingTags(id3v2(100) + id3v2(23) + frames(2)), 143u);
    EXPECT_EQ(skipLeadingTags(id3v2(100, 0x10) + frames(2)), 120u) << "tag with footer";
    EXPECT_EQ(skipLeadingTags(id3v2(1000)), 1010u);
}

TEST(AudioRange, ATagLongerThanTheDataEndsIt) {
    auto cut = id3v2(1000);
    cut.resize(50);
    EXPECT_EQ(skipLeadingTags(cut), 50u);
    EXPECT_FALSE(findAudioRange(cut));
}

std::vector<std::uint8_t> apeTag(std::size_t itemBytes, bool header) {
    auto block = [&](bool isHeader) {
        // The size counts the items and the footer but not the header. With 40 item bytes it is
        // 72, while the tag takes 104 bytes when it has a header.
        const std::uint32_t size = static_cast<std::uint32_t>(itemBytes + 32);
        const std::uint32_t flags = (header ? 0x80000000u : 0) | (isHeader ? 0x20000000u : 0);
        std::vector<std::uint8_t> b = bytesOf("APETAGEX");
        for (std::uint32_t v : {2000u, size, 1u, flags, 0u, 0u}) {
            for (int i = 0; i < 4; ++i) {
                b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            }
        }
        return b;
    };
    return (header ? block(true) : std::vector<std::uint8_t>{}) +
           std::vector<std::uint8_t>(itemBytes, 0xFF) + block(false);
}

std::vector<std::uint8_t> lyrics3v2(std::size_t lyricBytes) {
    const auto body = bytesOf("LYRICSBEGIN") + std::vector<std::uint8_t>(lyricBytes, 'x');
    // Six digits and the terminating zero. The number counts LYRICSBEGIN and the lyrics, but
    // neither itself nor the end marker: 60 lyric bytes give 000071.
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", body.size());
    return body + bytesOf(size) + bytesOf("LYRICS200");
}

std::vector<std::uint8_t> id3v1() {
    return bytesOf("TAG") + std::vector<std::uint8_t>(125, 0xFF);
}

TEST(AudioRange, TrimsEveryKnownTagAtTheEnd) {
    const auto audio = frames(3);
    const std::pair<const char*, std::vector<std::uint8_t>> kTails[] = {
        {"nothing", {}},
        {"ID3v1", id3v1()},
        {"APE without header", apeTag(40, false)},
        {"APE + ID3v1", apeTag(40, true) + id3v1()},
        {"APE + Lyrics3 v2 + ID3v1", apeTag(40, true) + lyrics3v2(60) + id3v1()},
        {"Lyrics3 v2 alone", lyrics3v2(60)},
        {"Lyrics3 v1 + ID3v1", bytesOf("LYRICSBEGIN") + std::vector<std::uint8_t>(30, 'x') +
                                   bytesOf("LYRICSEND") + id3v1()},
    };
    // Where tags are stacked, each one comes to the end only once the one behind it is gone, so
    // trimming has to look again after every tag it removes.
    for (const auto& [what, tail] : kTails) {
        EXPECT_EQ(trimTrailingTags(audio + tail, 0), audio.size()) << what;
    }
}

TEST(AudioRange, AFooterThatDoesNotFitIsNoTag) {
    auto lyrics = lyrics3v2(60);
    lyrics[0] = 'l'; // "LYRICSBEGIN" missing where the size points
    const auto audio = frames(3);
    EXPECT_EQ(trimTrailingTags(audio + lyrics, 0), audio.size() + lyrics.size());
}

TEST(AudioRange, SpansTheCompleteFramesOnly) {
    const auto audio = frames(5);
    auto cut = audio;
    // Ten bytes short of 130 leaves four whole frames, 104 bytes, and 16 bytes of the fifth.
    cut.resize(audio.size() - 10);
    // The second byte starts what looks like a frame header, but 26 bytes further on there is no
    // other header, so the audio must not begin there.
    const std::vector<std::uint8_t> junk = {0x00, 0xFF, 0xF3, 0x10, 0x01, 0xFF};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t begin, end;
    };
    const Case kCases[] = {
        {"frames alone", audio, 0, 130},
        {"tag, junk, frames, ID3v1", id3v2(20) + junk + audio + id3v1(), 36, 166},
        {"last frame cut", cut, 0, 104},
        {"cut frame then ID3v1", cut + id3v1(), 0, 104},
        {"a single frame", frames(1), 0, 26},
        {"a little junk after", audio + std::vector<std::uint8_t>(10, 0x11), 0, 130},
        {"much junk after", audio + std::vector<std::uint8_t>(5000, 0xAA), 0, 130},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto range = findAudioRange(c.bytes);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->begin, c.begin);
        EXPECT_EQ(range->end, c.end);
    }
}

TEST(AudioRange, CarriesOnWhereTheFramesResumeAfterJunk) {
    const auto bytes = frames(4) + std::vector<std::uint8_t>(50, 0xAA) + frames(4);
    const auto range = findAudioRange(bytes);
    ASSERT_TRUE(range);
    // 104 + 50 + 104 = 258: the junk in the middle stays inside the range.
    EXPECT_EQ(range->end, bytes.size());
}

TEST(AudioRange, AFrameOfAnotherStreamEndsTheAudio) {
    // Only the channel mode differs from frames(): the top two bits of the last byte are 00 for
    // stereo instead of 11 for mono. The length is still 26 bytes, so the header alone tells the
    // streams apart.
    const std::vector<std::uint8_t> stereoFrame = {0xFF, 0xF3, 0x10, 0x04};
    const auto bytes = frames(4) + stereoFrame + std::vector<std::uint8_t>(22, 0x55);
    const auto range = findAudioRange(bytes);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->end, 104u);
}

} // namespace
} // namespace audiolib
