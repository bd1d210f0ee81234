/*
 * Pins the embedded pictures to known header facts and exact byte counts, so that a swapped or
 * re-encoded picture fails here. Tables of expected values drive loops that hand a block's bytes
 * to the reader for its format, assert that it returned something, and compare field by field. The
 * screenshots and the banners share one JPEG check, while the single GIF is checked directly. The
 * banner table also serves to show that no two banners have the same length.
 */
#include "embedded/banner_pictures.h"
#include "embedded/window_pictures.h"
#include "tests/assets_pictures/picture_headers.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

using namespace picture_headers;

struct PngRow {
    const char* name;
    ByteBlock block;
    std::uint32_t width;
    std::uint32_t height;
    int colourType; // 2 RGB, 6 RGBA
    // The length of the whole block, which catches a change that leaves the header fields alone.
    std::size_t bytes;
};

TEST(EmbeddedPictures, PngHeadersMatch) {
    const PngRow rows[] = {
        {"header artwork", assets::pictures::headerArtwork, 420, 90, 2, 68152},
        {"QR code", assets::pictures::qrCode, 375, 375, 6, 77071},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto png = readPng(row.block.bytes());
        // The assertion must come before the fields are read, since the reader returns an empty
        // optional for data it cannot follow. It also ends the test, so later rows go unchecked.
        ASSERT_TRUE(png);
        EXPECT_EQ(png->width, row.width);
        EXPECT_EQ(png->height, row.height);
        EXPECT_EQ(png->bitDepth, 8);
        EXPECT_EQ(png->colourType, row.colourType);
        EXPECT_EQ(row.block.size(), row.bytes);
    }
}

TEST(EmbeddedPictures, ChatBadgeBlinksTwiceThenRestsAndLoopsForEver) {
    const auto& badge = assets::pictures::chatBadge;
    const auto gif = readGif(badge.bytes());
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->width, 61);
    EXPECT_EQ(gif->height, 16);
    // In hundredths of a second: two pairs of short frames, then a two-second rest, 2.6 seconds a
    // round. An image without a delay of its own would show up as -1.
    EXPECT_EQ(gif->delays, (std::vector<int>{10, 20, 10, 20, 200}));
    // Zero is the stored value for endless looping. A file with no loop extension has an empty
    // optional, which does not equal 0, so it fails as well.
    EXPECT_EQ(gif->loopCount, 0);
    EXPECT_EQ(badge.size(), 3256u);
}

struct JpegRow {
    const char* name;
    ByteBlock block;
    int sofType; // 0 baseline, 2 progressive
    int width;
    int height;
    std::size_t bytes;
};

// Beyond its table row, a picture must have three components of 8 bits and finish with the end
// marker. A failed assertion leaves this function only, skipping the remaining rows; the trace
// names the row at fault.
void expectJpegRows(std::span<const JpegRow> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto jpeg = readJpeg(row.block.bytes());
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(jpeg->sofType, row.sofType);
        EXPECT_EQ(jpeg->width, row.width);
        EXPECT_EQ(jpeg->height, row.height);
        EXPECT_EQ(jpeg->components, 3);
        EXPECT_EQ(jpeg->precision, 8);
        EXPECT_TRUE(jpeg->endsWithEoi);
        EXPECT_EQ(row.block.size(), row.bytes);
    }
}

TEST(EmbeddedPictures, GalleryScreenshotsMatch) {
    using namespace assets::pictures;
    const JpegRow rows[] = {
        {"gallery 7", gallery7, 2, 430, 570, 77788},
        {"gallery 9", gallery9, 2, 530, 540, 70152},
        {"gallery 10", gallery10, 0, 1069, 979, 334821},
        {"gallery 11", gallery11, 2, 938, 384, 71258},
        {"gallery 12", gallery12, 2, 1295, 584, 163493},
    };
    expectJpegRows(rows);
}

// Kept outside the tests because two of them use it: one for the headers, one for the lengths.
const JpegRow kBanners[] = {
    {"4-1", assets::banners::box4_1, 0, 290, 200, 21591},
    {"4-2", assets::banners::box4_2, 0, 290, 200, 18161},
    {"4-3", assets::banners::box4_3, 0, 300, 300, 15243},
    {"4-4", assets::banners::box4_4, 0, 290, 200, 20000},
    {"4-5", assets::banners::box4_5, 0, 368, 220, 10177},
    {"4-6", assets::banners::box4_6, 0, 750, 556, 61882},
    {"4-7", assets::banners::box4_7, 0, 244, 235, 19493},
    {"5-1", assets::banners::box5_1, 0, 299, 220, 16633},
    {"5-2", assets::banners::box5_2, 0, 319, 220, 13580},
    {"5-3", assets::banners::box5_3, 0, 407, 220, 14936},
    {"5-4", assets::banners::box5_4, 0, 213, 220, 7811},
    {"5-5", assets::banners::box5_5, 0, 300, 208, 8424},
    {"5-6", assets::banners::box5_6, 0, 376, 220, 13333},
    {"5-7", assets::banners::box5_7, 0, 301, 295, 20981},
    {"6-1", assets::banners::box6_1, 0, 330, 220, 7688},
    {"6-2", assets::banners::box6_2, 0, 220, 220, 6391},
    {"6-3", assets::banners::box6_3, 0, 300, 300, 17468},
    {"6-4", assets::banners::box6_4, 0, 221, 220, 8838},
    {"6-5", assets::banners::box6_5, 0, 221, 220, 13245},
    {"6-6", assets::banners::box6_6, 0, 233, 220, 7659},
    {"6-7", assets::banners::box6_7, 0, 248, 176, 24115},
};

TEST(EmbeddedPictures, BannersAreBaselineWithTheirSizes) {
    expectJpegRows(kBanners);
}

TEST(EmbeddedPictures, BannerLengthsAllDiffer) {
    // The rotation tells the banners apart by their lengths before it compares any bytes.
    std::set<std::size_t> lengths;
    // A set drops duplicates, so two banners of equal length would leave it smaller than the
    // table. The lengths come from the blocks themselves, not from the expected column.
    for (const auto& row : kBanners) {
        lengths.insert(row.block.size());
    }
    EXPECT_EQ(lengths.size(), std::size(kBanners));
}

struct IconRow {
    const char* name;
    ByteBlock block;
    // The side in pixels; both icons are square.
    int size;
    std::size_t bytes;
};

TEST(EmbeddedPictures, IconsHoldOne32BitImage) {
    const IconRow rows[] = {
        {"window icon", assets::pictures::windowIcon, 48, 9662},
        {"tray icon", assets::pictures::trayIcon, 64, 16958},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto ico = readIco(row.block.bytes());
        ASSERT_TRUE(ico);
        // Asserted so that the index below is valid: an icon file with an empty directory is still
        // read successfully.
        ASSERT_EQ(ico->images.size(), 1u);
        const auto& image = ico->images[0];
        EXPECT_EQ(image.width, row.size);
        EXPECT_EQ(image.height, row.size);
        EXPECT_EQ(image.bitCount, 32);
        // The image follows directly on the 6-byte file header and a single 16-byte directory
        // entry, 6 + 16 = 22, and fills the rest of the file.
        EXPECT_EQ(image.offset, 22u);
        EXPECT_EQ(image.bytesInRes, row.bytes - 22);
        EXPECT_EQ(image.infoHeaderSize, 40u);
        EXPECT_EQ(image.bitmapWidth, row.size);
        // The bitmap's height counts the colour rows and the mask rows. For the 48-pixel icon that
        // is 96, and its length adds up as 22 + 40 + 48 × 48 × 4 + 48 × 8 = 9662, with mask rows
        // padded to 8 bytes.
        EXPECT_EQ(image.bitmapHeight, 2 * row.size);
        EXPECT_EQ(image.bitmapBitCount, 32);
        EXPECT_EQ(row.block.size(), row.bytes);
    }
}

} // namespace
