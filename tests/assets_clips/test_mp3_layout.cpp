// The clip reader on small hand-made files, so that what the library test counts is what is there.

#include "mp3_layout.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// An MPEG-1 Layer III frame at 128 kbit/s, 44,100 Hz, joint stereo: 417 bytes, 418 when padded.
Bytes frame(bool padding = false) {
    // The length is 144 × 128,000 / 44,100 = 417.96, rounded down, and the padding bit adds one
    // byte. The whole frame is built, not just its header, because a reader finds the next header
    // by stepping over this length.
    Bytes f(padding ? 418 : 417, 0);
    f[0] = 0xFF;
    f[1] = 0xFB;
    // The high four bits, 9, select 128 kbit/s, the next two bits, 0, select 44,100 Hz, and 0x02
    // is the padding bit, which must agree with the size chosen above.
    f[2] = static_cast<std::uint8_t>(0x90 | (padding ? 0x02 : 0x00));
    f[3] = 0x64;
    return f;
}

// An ordinary frame marked by a tag where its audio would begin: after the 4 header bytes and the
// 32 bytes of side information that an MPEG-1 stereo frame carries. Four characters are copied, so
// the literal's closing zero stays out.
Bytes infoFrame() {
    Bytes f = frame();
    const char tag[] = "Info";
    std::copy(tag, tag + 4, f.begin() + 4 + 32);
    return f;
}

// `bytes` is the length of the whole tag and must be at least 10, or the unsigned subtraction
// wraps. The size field leaves out the 10-byte header.
Bytes id3v2(int version, std::size_t bytes) {
    const std::size_t body = bytes - 10;
    Bytes t(bytes, 0);
    t[0] = 'I';
    t[1] = 'D';
    t[2] = '3';
    t[3] = static_cast<std::uint8_t>(version);
    // The size goes in big-endian with seven bits to a byte, so that no size byte has its top bit
    // set. For a tag of 4096 bytes the body is 4086 = 31 × 128 + 118, stored as 0, 0, 31, 118.
    for (int i = 0; i < 4; ++i) {
        t[static_cast<std::size_t>(6 + i)] =
            static_cast<std::uint8_t>((body >> (21 - 7 * i)) & 0x7F);
    }
    return t;
}

// An ID3v1 tag has a fixed length of 128 bytes and stores no size, so the three letters at its
// start are what identifies it.
Bytes id3v1() {
    Bytes t(128, ' ');
    t[0] = 'T';
    t[1] = 'A';
    t[2] = 'G';
    return t;
}

// The stored size counts the items and the footer but not the header, so ape(60) stores 92 and is
// 124 bytes long. A reader that trusts the size alone would leave the 32 header bytes behind.
Bytes ape(std::uint32_t items) {
    const std::uint32_t size = items + 32;
    auto header = [&](bool isHeader) {
        Bytes h{'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0};
        for (int i = 0; i < 4; ++i) {
            h.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        }
        // An item count of 1, then the flags, little-endian: the top bit says that the tag has a
        // header, and 0x20 in the last byte marks this block as the header rather than the footer.
        h.insert(h.end(), {1, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(isHeader ? 0xA0 : 0x80)});
        h.resize(32, 0);
        return h;
    };
    Bytes t = header(true);
    t.resize(32 + items, 'x');
    const Bytes footer = header(false);
    t.insert(t.end(), footer.begin(), footer.end());
    return t;
}

// The six-digit size covers LYRICSBEGIN and the fields, but neither itself nor the closing marker:
// "IND0000210" gives 11 + 10 = 21, written "000021". Content whose length needs more than six
// digits would make the padding count wrap.
Bytes lyrics3(const std::string& fields) {
    const std::string content = "LYRICSBEGIN" + fields;
    std::string size = std::to_string(content.size());
    size.insert(0, 6 - size.size(), '0');
    const std::string tag = content + size + "LYRICS200";
    return {tag.begin(), tag.end()};
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Works on its own copy, so the caller's bytes stay whole. `less` must not exceed their number.
Bytes cut(Bytes b, std::size_t less) {
    b.erase(b.end() - static_cast<std::ptrdiff_t>(less), b.end());
    return b;
}

// One file and what the reader must report for it. `frames` leaves out the Info frame but counts a
// last frame that is cut short; `trailing` lists the tags after the audio in file order, joined by
// "+", or is "-" when there are none.
struct Case {
    const char* name;
    Bytes data;
    std::vector<std::pair<int, std::size_t>> id3v2;
    std::size_t zeros;
    std::size_t junk;
    bool info;
    std::size_t frames;
    bool cut;
    std::string trailing;
};

TEST(Mp3Layout, ReadsWhatSurroundsTheFrames) {
    // 0x41 is neither zero nor 0xFF, so these bytes cannot be counted as zero padding or mistaken
    // for the start of a frame.
    const Bytes junk(197, 0x41);
    const Case cases[] = {
        {"bare frames", join({frame(), frame(true), frame()}), {}, 0, 0, false, 3, false, "-"},
        {"last frame cut", join({frame(), cut(frame(true), 300)}), {}, 0, 0, false, 2, true, "-"},
        {"two ID3v2 tags",
         join({id3v2(3, 4096), id3v2(4, 33), frame(), frame()}),
         {{3, 4096}, {4, 33}},
         0,
         0,
         false,
         2,
         false,
         "-"},
        {"zeros then frames",
         join({id3v2(3, 4096), Bytes(417, 0), frame(), frame()}),
         {{3, 4096}},
         417,
         0,
         false,
         2,
         false,
         "-"},
        {"junk then frames",
         join({id3v2(3, 221), junk, frame(), cut(frame(), 1)}),
         {{3, 221}},
         0,
         197,
         false,
         2,
         true,
         "-"},
        {"Info frame first", join({infoFrame(), frame(), frame()}), {}, 0, 0, true, 2, false, "-"},
        {"ID3v1", join({frame(), frame(), id3v1()}), {}, 0, 0, false, 2, false, "id3v1"},
        {"APE and ID3v1",
         join({frame(), cut(frame(), 100), ape(60), id3v1()}),
         {},
         0,
         0,
         false,
         2,
         true,
         "ape+id3v1"},
        {"APE, Lyrics3, ID3v1",
         join({frame(), ape(10), lyrics3("IND0000210"), id3v1()}),
         {},
         0,
         0,
         false,
         1,
         false,
         "ape+lyrics3+id3v1"},
        {"Lyrics3 alone",
         join({frame(), frame(), lyrics3("LYR00005hello")}),
         {},
         0,
         0,
         false,
         2,
         false,
         "lyrics3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mp3::Layout l = mp3::readLayout(c.data);
        // Flattened to pairs so that one comparison checks the number of tags, their order,
        // versions and lengths.
        std::vector<std::pair<int, std::size_t>> tags;
        for (const auto& t : l.id3v2) {
            tags.emplace_back(t.majorVersion, t.bytes);
        }
        // Holds for the cut files too: a short last frame is reported by its own flag, not as an
        // error.
        EXPECT_EQ(l.error, "");
        EXPECT_EQ(tags, c.id3v2);
        EXPECT_EQ(l.zeroBytes, c.zeros);
        EXPECT_EQ(l.junkBytes, c.junk);
        EXPECT_EQ(l.infoFrame, c.info);
        EXPECT_EQ(l.frames.size(), c.frames);
        EXPECT_EQ(l.lastFrameCut, c.cut);
        EXPECT_EQ(l.trailing, c.trailing);
    }
}

// The lengths follow from the other fields: 144 × bit rate / sample rate for MPEG-1 and 72 × for
// MPEG-2 and 2.5, rounded down, plus any padding. The second row is 1044 + 1 because 0xE2 sets the
// padding bit; the third is 72 × 80,000 / 22,050 = 261.
TEST(Mp3Layout, FrameHeaderFields) {
    struct Row {
        std::uint8_t b1, b2, b3;
        mp3::Version version;
        int rate;
        int kbps;
        mp3::Mode mode;
        std::size_t length;
    };
    const Row rows[] = {
        {0xFB, 0x90, 0x64, mp3::Version::Mpeg1, 44100, 128, mp3::Mode::JointStereo, 417},
        {0xFB, 0xE2, 0x04, mp3::Version::Mpeg1, 44100, 320, mp3::Mode::Stereo, 1045},
        {0xF3, 0x90, 0xC4, mp3::Version::Mpeg2, 22050, 80, mp3::Mode::Mono, 261},
        {0xF3, 0x48, 0x04, mp3::Version::Mpeg2, 16000, 32, mp3::Mode::Stereo, 144},
        {0xE3, 0x30, 0xC4, mp3::Version::Mpeg25, 11025, 24, mp3::Mode::Mono, 156},
    };
    for (const auto& r : rows) {
        const Bytes h{0xFF, r.b1, r.b2, r.b3};
        const auto f = mp3::parseHeader(h, 0);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->version, r.version);
        EXPECT_EQ(f->sampleRate, r.rate);
        EXPECT_EQ(f->kbps, r.kbps);
        EXPECT_EQ(f->mode, r.mode);
        EXPECT_EQ(f->length, r.length);
    }
    // Each of these spoils the valid header FF FB 90 64 in one place: the layer bits, the bit rate
    // index 15, or a missing fourth byte.
    EXPECT_FALSE(mp3::parseHeader(Bytes{0xFF, 0xFD, 0x90, 0x64}, 0)) << "Layer II";
    EXPECT_FALSE(mp3::parseHeader(Bytes{0xFF, 0xFB, 0xF0, 0x64}, 0)) << "bad bit rate";
    EXPECT_FALSE(mp3::parseHeader(Bytes{0xFF, 0xFB, 0x90}, 0)) << "short";
}

} // namespace
