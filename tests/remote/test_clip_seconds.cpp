/*
 * Checks ClipSeconds in two ways: against the lengths listed in a table for the program's own
 * clips, and on small byte sequences built here, whose frame count is known.
 */
#include "assets/clip_catalogue.h"
#include "remote/clip_seconds.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// The seconds the clip generator wrote for each button.
std::map<int, double> catalogueSeconds() {
    QFile list(qEnvironmentVariable("SOUNDBOARD_SOURCE_DIR") + "/assets/clips/clips.tsv");
    EXPECT_TRUE(list.open(QIODevice::ReadOnly));
    std::map<int, double> seconds;
    while (!list.atEnd()) {
        const QList<QByteArray> fields = list.readLine().split('\t');
        // Field 9 is read below, so shorter lines are passed over along with those that start with
        // '#'.
        if (fields.size() > 9 && !fields[0].startsWith('#'))
            seconds[fields[0].toInt()] = fields[9].toDouble();
    }
    return seconds;
}

TEST(ClipSeconds, MatchesEveryClipsLength) {
    const std::map<int, double> expected = catalogueSeconds();
    // Button 41 has no row of its own, so its lookup below uses row 28; at() would throw for a
    // button without a row.
    ASSERT_EQ(expected.size(), 89u) << "按钮41 plays 按钮28's clip";
    for (const ClipEntry& entry : ClipCatalogue())
        EXPECT_NEAR(ClipSeconds(entry.clip.bytes()),
                    expected.at(entry.button == 41 ? 28 : entry.button), 0.06)
            << "button " << entry.button;
}

TEST(ClipSeconds, CountsFramesOnlyOverTagsJunkAndCutEnds) {
    // One MPEG-1 Layer III frame at 128 kbit/s, 44.1 kHz: 417 bytes, 1152 samples.
    std::vector<std::uint8_t> frame(417, 0);
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90;
    const double one = 1152.0 / 44100;
    // A ten-byte ID3 header giving a size of 3, then three tag bytes that match a frame header.
    // Three frames follow, so 3 * 1152 / 44100, about 0.078 s, is expected.
    std::vector<std::uint8_t> clip = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 3, 0xFF, 0xFB, 0x90};
    for (int i = 0; i < 3; ++i)
        clip.insert(clip.end(), frame.begin(), frame.end());
    EXPECT_NEAR(ClipSeconds(clip), 3 * one, 1e-9) << "a tag that looks like a frame is skipped";

    std::vector<std::uint8_t> junk = {1, 2, 3, 0xFF, 0x00};
    junk.insert(junk.end(), frame.begin(), frame.end());
    EXPECT_NEAR(ClipSeconds(junk), one, 1e-9);
    EXPECT_EQ(ClipSeconds({}), 0);
    EXPECT_EQ(ClipSeconds(std::vector<std::uint8_t>{0xFF, 0xFB, 0x90}), 0);
    std::vector<std::uint8_t> freeRate = frame;
    // A bit rate index of 0 means free format, where the header alone does not give the frame's
    // length.
    freeRate[2] = 0x00;
    EXPECT_EQ(ClipSeconds(freeRate), 0);
}

} // namespace
