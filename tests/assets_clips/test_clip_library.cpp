// The embedded clip library, read back frame by frame and tag by tag: the forms the player must
// accept, in the numbers and on the buttons the library promises.

#include "assets/clip_catalogue.h"
#include "mp3_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using mp3::Layout;
using mp3::Mode;
using mp3::Version;

const ClipEntry& entry(int button) {
    for (const auto& e : ClipCatalogue()) {
        if (e.button == button) {
            return e;
        }
    }
    // An unknown number ends the test with an exception, as there is no entry to refer to.
    throw std::out_of_range("no such button");
}

// One layout per distinct clip, keyed by the first button that plays it (按钮41 plays 按钮28's).
const std::map<int, Layout>& layouts() {
    // Built at the first call and then shared, so the clips are parsed once however many tests
    // ask.
    static const std::map<int, Layout> all = [] {
        std::map<int, Layout> out;
        for (const auto& e : ClipCatalogue()) {
            // Leaving out 41 makes every count taken over this map a count of clips, 89 in all,
            // and not of buttons.
            if (e.button != 41) {
                out.emplace(e.button, mp3::readLayout(e.clip.bytes()));
            }
        }
        return out;
    }();
    return all;
}

const Layout& layout(int button) {
    // Throws for 41, which has no key of its own; ask for 28 instead.
    return layouts().at(button);
}

// Rounds to one decimal, halves upwards: 66.69 becomes floor(667.4) / 10 = 66.7, which can then be
// compared with a literal.
double tenth(double seconds) {
    return std::floor(seconds * 10 + 0.5) / 10;
}

// Returning the buttons and not just their number lets a failed comparison print which clips
// differ.
template <typename Predicate> std::set<int> buttonsWhere(Predicate predicate) {
    std::set<int> out;
    for (const auto& [button, l] : layouts()) {
        if (predicate(l)) {
            out.insert(button);
        }
    }
    return out;
}

template <typename Predicate> int countWhere(Predicate predicate) {
    return static_cast<int>(buttonsWhere(predicate).size());
}

// bitrates() holds distinct values, so more than one means that the rate varies within the clip.
bool changesBitrate(const Layout& l) {
    return l.bitrates().size() > 1;
}

// The same sum as in parseHeader but without the padding byte: 72 * 80000 / 22050 gives 261 for 80
// kbps at 22050 Hz.
std::size_t unpaddedFrameLength(const mp3::FrameHeader& f) {
    const int coefficient = f.version == Version::Mpeg1 ? 144 : 72;
    return static_cast<std::size_t>(coefficient * f.kbps * 1000 / f.sampleRate);
}

TEST(ClipLibrary, NinetyButtonsPlayEightyNineClips) {
    ASSERT_EQ(ClipCatalogue().size(), 90U);
    EXPECT_EQ(entry(28).clip, entry(41).clip);
    // Addresses are collected, not contents: two buttons count as one clip only if they share the
    // same block in memory.
    std::set<const std::uint8_t*> blocks;
    for (const auto& e : ClipCatalogue()) {
        blocks.insert(e.clip.content());
    }
    EXPECT_EQ(blocks.size(), 89U);
}

// clips.tsv, the clips' one list, holds a row for every clip; each button plays the file of its
// own row (按钮41 that of 按钮28), byte for byte, and every row is played by some button.
TEST(ClipLibrary, EachButtonPlaysTheFileItsRowInTheClipListNames) {
    const char* source = std::getenv("SOUNDBOARD_SOURCE_DIR");
    const std::string folder = std::string(source ? source : ".") + "/assets/clips/";
    std::ifstream tsv(folder + "clips.tsv");
    ASSERT_TRUE(tsv) << "no clips.tsv";
    std::map<int, std::string> files;
    for (std::string line; std::getline(tsv, line);) {
        // What passes this check must begin with a number, since std::stoi below throws on
        // anything else.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream row(line);
        std::string button, file;
        std::getline(row, button, '\t');
        std::getline(row, file, '\t');
        // emplace refuses a key it already holds, so a button listed in two rows is reported here.
        EXPECT_TRUE(files.emplace(std::stoi(button), file).second) << "twice: " << button;
    }
    EXPECT_EQ(files.size(), 89U);
    std::set<int> played;
    for (const auto& e : ClipCatalogue()) {
        const int own = e.button == 41 ? 28 : e.button;
        SCOPED_TRACE(e.button);
        // Has to be an ASSERT: files.at(own) below would throw without the row.
        ASSERT_EQ(files.count(own), 1U) << "no row for the button";
        played.insert(own);
        std::ifstream in(folder + files.at(own), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        const auto clip = e.clip.bytes();
        // Sizes are compared first, so memcmp runs only over a length that both have. A file that
        // cannot be opened reads as empty and fails here too.
        EXPECT_TRUE(bytes.size() == clip.size() &&
                    std::memcmp(bytes.data(), clip.data(), clip.size()) == 0)
            << files.at(own);
    }
    // Every button in played was found in files above, so equal sizes mean that no row is left
    // unplayed.
    EXPECT_EQ(played.size(), files.size());
}

// Complements the address check above: two separate blocks could still hold equal bytes. All 89 *
// 88 / 2 = 3916 pairs are visited, but only those of equal size have their contents compared.
TEST(ClipLibrary, NoTwoClipsHaveTheSameBytes) {
    std::vector<std::span<const std::uint8_t>> clips;
    for (const auto& e : ClipCatalogue()) {
        if (e.button != 41) {
            clips.push_back(e.clip.bytes());
        }
    }
    for (std::size_t i = 0; i < clips.size(); ++i) {
        for (std::size_t j = i + 1; j < clips.size(); ++j) {
            const bool same = clips[i].size() == clips[j].size() &&
                              std::memcmp(clips[i].data(), clips[j].data(), clips[i].size()) == 0;
            // These are positions in the list, not button numbers.
            EXPECT_FALSE(same) << "clips " << i << " and " << j;
        }
    }
}

TEST(ClipLibrary, EveryClipIsLayerThreeOfOneFormThroughout) {
    for (const auto& [button, l] : layouts()) {
        SCOPED_TRACE("按钮" + std::to_string(button));
        // parseHeader accepts nothing but Layer III, so an empty error means that the whole chain
        // up to the trailing tags is of that layer.
        EXPECT_EQ(l.error, "");
        // Guards front() below. Other tests call front() with no such check and so depend on every
        // clip having frames.
        ASSERT_FALSE(l.frames.empty());
        // The bit rate is left out on purpose, since some clips change it from frame to frame.
        for (const auto& f : l.frames) {
            EXPECT_EQ(f.version, l.frames.front().version);
            EXPECT_EQ(f.sampleRate, l.frames.front().sampleRate);
            EXPECT_EQ(f.mode, l.frames.front().mode);
        }
    }
}

TEST(ClipLibrary, VersionsAndSampleRates) {
    // The counts add up to 63 + 14 + 3 + 2 + 7 = 89, so they leave no clip with another form. A
    // clip added or re-encoded has to be entered here.
    const std::pair<std::pair<Version, int>, int> rows[] = {
        {{Version::Mpeg1, 44100}, 63}, {{Version::Mpeg2, 22050}, 14}, {{Version::Mpeg2, 16000}, 3},
        {{Version::Mpeg2, 24000}, 2},  {{Version::Mpeg25, 11025}, 7},
    };
    for (const auto& [form, count] : rows) {
        EXPECT_EQ(countWhere([&](const Layout& l) {
                      return l.frames.front().version == form.first &&
                             l.frames.front().sampleRate == form.second;
                  }),
                  count)
            << form.second << " Hz";
    }
}

TEST(ClipLibrary, ChannelModes) {
    // Again 41 + 12 + 36 = 89, which covers every clip.
    const std::pair<Mode, int> rows[] = {
        {Mode::JointStereo, 41}, {Mode::Stereo, 12}, {Mode::Mono, 36}};
    for (const auto& [mode, count] : rows) {
        EXPECT_EQ(countWhere([&](const Layout& l) { return l.frames.front().mode == mode; }),
                  count);
    }
}

TEST(ClipLibrary, BitRates) {
    // Comparing with a list of one value leaves out clips that merely use 128 in some frames.
    EXPECT_EQ(countWhere([](const Layout& l) { return l.bitrates() == std::vector<int>{128}; }),
              43);
    EXPECT_EQ(countWhere([](const Layout& l) { return l.bitrates() == std::vector<int>{192}; }),
              22);
    EXPECT_EQ(buttonsWhere(changesBitrate), (std::set<int>{57, 69, 71, 72}));
    // The list is ascending, so front() is a clip's lowest rate and back() its highest.
    EXPECT_EQ(buttonsWhere([](const Layout& l) { return l.bitrates().front() == 24; }),
              std::set<int>{5});
    EXPECT_EQ(buttonsWhere([](const Layout& l) { return l.bitrates().back() == 320; }),
              std::set<int>{1});
    for (const auto& [button, l] : layouts()) {
        EXPECT_GE(l.bitrates().front(), 24) << button;
        EXPECT_LE(l.bitrates().back(), 320) << button;
    }
    // Clip 57 changes its rate, so the two ends of its range are checked instead of a single
    // value.
    EXPECT_EQ(layout(57).bitrates().front(), 32);
    EXPECT_EQ(layout(57).bitrates().back(), 96);
}

TEST(ClipLibrary, WhatComesBeforeTheAudio) {
    EXPECT_EQ(countWhere([](const Layout& l) { return !l.id3v2.empty(); }), 19);
    // Only the first tag's version is looked at: clip 77 also has a version 4 tag, but behind a
    // version 3 one, and so is not in this set.
    EXPECT_EQ(buttonsWhere([](const Layout& l) {
                  return !l.id3v2.empty() && l.id3v2.front().majorVersion == 4;
              }),
              std::set<int>{49});
    EXPECT_EQ(buttonsWhere([](const Layout& l) { return l.id3v2.size() > 1; }), std::set<int>{77});
    EXPECT_EQ(buttonsWhere([](const Layout& l) { return l.zeroBytes > 0; }),
              (std::set<int>{14, 32, 39, 46, 47, 54, 75, 85}));
    for (const auto& [button, l] : layouts()) {
        if (l.zeroBytes > 0) {
            // The run of zeros is as long as one frame of the clip's own form: 417 bytes for clip
            // 32, at 128 kbps and 44100 Hz.
            EXPECT_EQ(l.zeroBytes, unpaddedFrameLength(l.frames.front())) << "按钮" << button;
        }
    }
    // infoFrame is true for the "Info" mark only; a frame marked "Xing" is skipped by the reader
    // too but would not show up here.
    EXPECT_EQ(buttonsWhere([](const Layout& l) { return l.infoFrame; }),
              (std::set<int>{9, 11, 23, 49}));
    // Junk is counted after the tags and zeros, so neither can put a clip in this set.
    EXPECT_EQ(buttonsWhere([](const Layout& l) { return l.junkBytes > 0; }), std::set<int>{86});
}

// The Info frames carry the LAME tag, so that a gapless decoder plays just the sound: the
// encoder's 576 samples at the start skipped, and the padding at the end, which is less than two
// frames of silence.
TEST(ClipLibrary, InfoFramesSayHowMuchOfTheirFramesIsDelayAndPadding) {
    // The same four buttons as for infoFrame above.
    EXPECT_EQ(buttonsWhere([](const Layout& l) { return l.encoderDelay.has_value(); }),
              (std::set<int>{9, 11, 23, 49}));
    for (int button : {9, 11, 23, 49}) {
        const Layout& l = layout(button);
        EXPECT_EQ(l.encoderDelay, 576) << "按钮" << button;
        EXPECT_GE(l.encoderPadding.value_or(-1), 529) << "按钮" << button;
        EXPECT_LT(l.encoderPadding.value_or(1 << 20), 2 * l.frames.front().samples)
            << "按钮" << button;
    }
}

TEST(ClipLibrary, WhatComesAfterTheAudio) {
    // Each text must match in full, so a clip with "ape+id3v1" is not counted under "id3v1" as
    // well. The rows cover 23 + 9 + 1 + 7 = 40 clips; the rest are not looked at here.
    const std::pair<const char*, int> rows[] = {
        {"id3v1", 23}, {"ape+id3v1", 9}, {"ape+lyrics3+id3v1", 1}, {"lyrics3", 7}};
    for (const auto& [trailing, count] : rows) {
        EXPECT_EQ(countWhere([&](const Layout& l) { return l.trailing == trailing; }), count)
            << trailing;
    }
    // Counts clips whose last header promises more bytes than are left before the trailing tags.
    EXPECT_EQ(countWhere([](const Layout& l) { return l.lastFrameCut; }), 36);
}

struct TellingClip {
    int button;
    std::size_t bytes;
    Version version;
    int sampleRate;
    int kbps; // 0: changes from frame to frame
    Mode mode;
    double seconds;
};

// Size and length can be checked against each other. Clip 32 has 1071690 bytes, less 4096 of
// ID3v2, 417 zeros and 128 of ID3v1; the remaining 1067049 at 16000 bytes a second last 66.7 s.
const TellingClip kTelling[] = {
    {32, 1071690, Version::Mpeg1, 44100, 128, Mode::Stereo, 66.7},
    {46, 6659, Version::Mpeg2, 22050, 80, Mode::Mono, 0.6},
    {22, 7653, Version::Mpeg1, 44100, 128, Mode::Mono, 0.5},
    {28, 55969, Version::Mpeg2, 22050, 64, Mode::Mono, 7.0},
    {1, 689291, Version::Mpeg1, 44100, 320, Mode::Stereo, 17.2},
    {5, 7746, Version::Mpeg25, 11025, 24, Mode::Mono, 1.7},
    {3, 9504, Version::Mpeg2, 16000, 32, Mode::Stereo, 2.4},
    {56, 200352, Version::Mpeg2, 24000, 32, Mode::Mono, 50.1},
    {57, 42479, Version::Mpeg25, 11025, 0, Mode::Mono, 3.9},
    {49, 377398, Version::Mpeg1, 44100, 128, Mode::JointStereo, 23.5},
    {77, 80743, Version::Mpeg1, 44100, 128, Mode::JointStereo, 4.8},
    {86, 37616, Version::Mpeg1, 44100, 128, Mode::JointStereo, 2.3},
    {33, 552224, Version::Mpeg1, 44100, 128, Mode::JointStereo, 34.5},
    {61, 172267, Version::Mpeg1, 44100, 128, Mode::JointStereo, 10.8},
};

TEST(ClipLibrary, TellingClipsHaveTheirSizeFormAndLength) {
    for (const auto& t : kTelling) {
        SCOPED_TRACE("按钮" + std::to_string(t.button));
        const Layout& l = layout(t.button);
        EXPECT_EQ(l.bytes, t.bytes);
        EXPECT_EQ(l.frames.front().version, t.version);
        EXPECT_EQ(l.frames.front().sampleRate, t.sampleRate);
        EXPECT_EQ(l.frames.front().mode, t.mode);
        if (t.kbps != 0) {
            EXPECT_EQ(l.bitrates(), std::vector<int>{t.kbps});
        } else {
            EXPECT_GT(l.bitrates().size(), 1U);
        }
        // The length comes from whole frames, so it includes the encoder's delay and padding but
        // not an Info frame.
        EXPECT_DOUBLE_EQ(tenth(l.seconds()), t.seconds);
    }
}

TEST(ClipLibrary, TellingClipsHaveTheirStructure) {
    struct Row {
        int button;
        std::vector<std::pair<int, std::size_t>> id3v2; // (version, bytes)
        std::size_t zeros;
        std::size_t junk;
        bool info;
        const char* trailing; // nullptr: not part of what sets it apart
        // Checked only when true; false makes no claim about the last frame.
        bool cut;
    };
    // The ID3v2 sizes include the 10-byte header, and the tags are listed in file order, as for
    // clip 77 with its two.
    const Row rows[] = {
        {32, {{3, 4096}}, 417, 0, false, "id3v1", false},
        {46, {}, 261, 0, false, nullptr, false},
        {22, {}, 0, 0, false, "ape+id3v1", true},
        {5, {{3, 2446}}, 0, 0, false, nullptr, false},
        {57, {{3, 4352}}, 0, 0, false, nullptr, false},
        {49, {{4, 1108}}, 0, 0, true, nullptr, false},
        {77, {{3, 4096}, {4, 33}}, 0, 0, false, nullptr, true},
        {86, {{3, 221}}, 0, 197, false, nullptr, true},
        {33, {}, 0, 0, false, "ape+lyrics3+id3v1", false},
        {61, {}, 0, 0, false, "lyrics3", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("按钮" + std::to_string(row.button));
        const Layout& l = layout(row.button);
        // Id3v2Tag has no equality operator, so the tags are turned into pairs, which can be
        // compared and printed as a whole.
        std::vector<std::pair<int, std::size_t>> tags;
        for (const auto& t : l.id3v2) {
            tags.emplace_back(t.majorVersion, t.bytes);
        }
        EXPECT_EQ(tags, row.id3v2);
        EXPECT_EQ(l.zeroBytes, row.zeros);
        EXPECT_EQ(l.junkBytes, row.junk);
        EXPECT_EQ(l.infoFrame, row.info);
        if (row.trailing != nullptr) {
            EXPECT_EQ(l.trailing, row.trailing);
        }
        if (row.cut) {
            EXPECT_TRUE(l.lastFrameCut);
        }
    }
}

TEST(ClipLibrary, ExtremesAndTotals) {
    // These compare map entries, button and layout, so that ->first below gives the button. On a
    // tie the lowest button is returned, because the map is ordered by it.
    const auto bySize = [](const auto& a, const auto& b) {
        return a.second.bytes < b.second.bytes;
    };
    const auto byLength = [](const auto& a, const auto& b) {
        return a.second.seconds() < b.second.seconds();
    };
    EXPECT_EQ(std::min_element(layouts().begin(), layouts().end(), bySize)->first, 46);
    EXPECT_EQ(std::max_element(layouts().begin(), layouts().end(), bySize)->first, 32);
    EXPECT_EQ(std::min_element(layouts().begin(), layouts().end(), byLength)->first, 22);
    EXPECT_EQ(std::max_element(layouts().begin(), layouts().end(), byLength)->first, 32);
    double bytes = 0;
    double seconds = 0;
    for (const auto& [button, l] : layouts()) {
        bytes += static_cast<double>(l.bytes);
        seconds += l.seconds();
    }
    // The 2 % leaves room for about 277 kB here and 18 s below, so a small change to one clip
    // passes while a lost long clip does not. The sound shared by 28 and 41 is added once.
    EXPECT_NEAR(bytes, 13845103.0, 13845103.0 * 0.02);
    EXPECT_NEAR(seconds, 914.0, 914.0 * 0.02);
}

} // namespace
