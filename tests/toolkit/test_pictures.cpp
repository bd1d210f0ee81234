/*
 * Checks picture painting, JPEG scaling, mouse signals and icon reading against images built in
 * memory, so no picture files are needed on disk. Solid() and Encode() turn a colour into encoded
 * bytes; the tests hand these to a PictureBox or straight to the decoder, and PixelAt() reads back
 * what the widget paints. The still-picture tests resize the box, set the picture and call
 * prepare() before they look at the result.
 */
#include "toolkit/icon_file.h"
#include "toolkit/picture_box.h"
#include "toolkit/picture_decoder.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QImage Solid(QSize size, QColor color, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, format);
    image.fill(color);
    return image;
}

// The writer fills `bytes` through the buffer. A failed write is recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value, and the caller goes on with whatever
// was written.
QByteArray Encode(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// Two frames of a looping GIF, red then blue, 0.1 s each: Qt reads GIF but cannot write it.
QByteArray TinyAnimatedGif() {
    static const unsigned char bytes[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x81, 0x00, 0x00, 0xFF,
        0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xFF, 0x0B,
        0x4E, 0x45, 0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2E, 0x30, 0x03, 0x01, 0x00,
        0x00, 0x00, 0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x08, 0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10,
        0x00, 0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x02, 0x00, 0x81, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x08, 0x06, 0x00, 0x03, 0x08, 0x0C, 0x10, 0x10, 0x00, 0x3B};
    // The length is passed explicitly because the data holds zero bytes, at which a C string would
    // end.
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// grab() renders the widget into a pixmap, so the box need not be shown on screen.
QColor PixelAt(QWidget& widget, QPoint at) {
    return widget.grab().toImage().pixelColor(at);
}

// Compares channel by channel because JPEG is lossy: against a red of 250, 238 still passes and
// 237 does not.
bool Near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

struct StillCase {
    const char* name;
    QByteArray bytes;
};

// The pictures' shapes differ strongly from the box's 130 × 100. Were the aspect ratio kept, the
// 40 × 10 picture would be about 32 pixels high and green would show in some corners.
TEST(PictureBox, StretchesEveryStillFormatOverTheWholeBox) {
    const QColor orange(250, 120, 20);
    const StillCase cases[] = {
        {"baseline JPEG", Encode(Solid({40, 10}, orange), "jpeg")},
        {"progressive JPEG", Encode(Solid({40, 10}, orange), "jpeg", true)},
        {"PNG RGB", Encode(Solid({3, 90}, orange, QImage::Format_RGB888), "png")},
        {"PNG RGBA", Encode(Solid({7, 7}, orange, QImage::Format_ARGB32), "png")},
    };
    for (const StillCase& c : cases) {
        SCOPED_TRACE(c.name);
        PictureBox box;
        box.setBackgroundColor(Qt::green);
        box.resize(130, 100);
        box.setPicture(c.bytes);
        box.prepare();
        EXPECT_TRUE(box.hasDecodedPicture());
        for (QPoint corner :
             {QPoint(0, 0), QPoint(129, 0), QPoint(0, 99), QPoint(129, 99), QPoint(65, 50)})
            EXPECT_TRUE(Near(PixelAt(box, corner), orange)) << corner.x() << "," << corner.y();
    }
}

// The same JPEG with another pixel size written into its frame header: the data stays that of
// the small picture, as in a file made to claim a giant one.
QByteArray WithClaimedSize(QByteArray jpeg, int width, int height) {
    // Needs a baseline JPEG, as Encode() writes by default; a progressive one has the marker FF
    // C2. After the two marker bytes come two of length and one of precision, so the height starts
    // at +5 and the width at +7, high byte first: 36874 is written as 90 0A.
    const qsizetype at = jpeg.indexOf("\xFF\xC0") + 5;
    jpeg[at] = char(height >> 8);
    jpeg[at + 1] = char(height);
    jpeg[at + 2] = char(width >> 8);
    jpeg[at + 3] = char(width);
    return jpeg;
}

TEST(PictureBox, UndecodableBytesShowTheBackgroundAndNeverCrash) {
    const QByteArray jpeg = Encode(Solid({64, 64}, Qt::red), "jpeg");
    const QByteArray png = Encode(Solid({64, 64}, Qt::red), "png");
    QByteArray corruptJpeg = jpeg;
    for (qsizetype i = 20; i < corruptJpeg.size(); i += 3)
        corruptJpeg[i] = char(0xFF);
    QByteArray corruptPng = png;
    // The PNG signature takes 8 bytes and the IHDR chunk 25, which is where the header-only case
    // below cuts at 33. Byte 40 therefore lies in the type name of the next chunk.
    corruptPng[40] = char(corruptPng[40] ^ 0x5A);
    const StillCase cases[] = {
        {"empty", QByteArray()},
        {"JPEG signature only", QByteArray("\xFF\xD8\xFF", 3)},
        {"truncated JPEG", jpeg.left(jpeg.size() / 2)},
        {"corrupt JPEG", corruptJpeg},
        {"truncated PNG", png.left(png.size() / 2)},
        {"corrupt PNG", corruptPng},
        {"PNG header only", png.left(33)},
        {"not a picture", QByteArray("hello, world")},
        {"truncated GIF", TinyAnimatedGif().left(30)},
        {"JPEG claiming 36874 × 13569 pixels", WithClaimedSize(jpeg, 36874, 13569)},
        {"JPEG claiming 65290 × 249 pixels", WithClaimedSize(jpeg, 65290, 249)},
        // 40 bytes: a 264-pixel screen whose first frame claims 65496 × 224 pixels.
        {"GIF with a 65496 × 224 frame",
         QByteArray::fromBase64("R0lGODlhCAEAAAEA1iwAACT/2P/gAAAAACwAgAAA/wAAKAAHhO1dAA==")},
        {"JPEG claiming 2100 × 2100 pixels", WithClaimedSize(jpeg, 2100, 2100)},
    };
    for (const StillCase& c : cases) {
        SCOPED_TRACE(c.name);
        PictureBox box;
        box.setBackgroundColor(QColor(0, 224, 128));
        box.resize(50, 40);
        box.setPicture(c.bytes);
        box.prepare();
        EXPECT_FALSE(box.hasDecodedPicture());
        // The comparison is exact, as the background passes through no lossy encoding.
        EXPECT_EQ(PixelAt(box, {25, 20}), QColor(0, 224, 128));
        EXPECT_EQ(box.picture(), c.bytes);
    }
}

TEST(PictureBox, GivesBackTheVeryBytesItWasGivenWithoutACopy) {
    // fromRawData() only points at this memory, so the source must outlive the box; static storage
    // ensures that. Equal data pointers at the end show that no deep copy was made on the way.
    static const QByteArray source = Encode(Solid({8, 8}, Qt::blue), "png");
    const QByteArray raw = QByteArray::fromRawData(source.constData(), source.size());
    PictureBox box;
    box.resize(20, 20);
    box.setPicture(raw);
    box.prepare();
    EXPECT_EQ(box.picture().constData(), source.constData());
    EXPECT_EQ(box.picture(), source);
}

TEST(PictureBox, PlaysAnAnimatedGif) {
    PictureBox box;
    box.resize(20, 20);
    box.setPicture(TinyAnimatedGif());
    EXPECT_TRUE(box.hasDecodedPicture());
    EXPECT_TRUE(Near(PixelAt(box, {10, 10}), Qt::red));
    // qWaitFor() keeps the event loop running, which the animation needs to advance. Two seconds
    // leave ample room for a frame of 0.1 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Near(PixelAt(box, {10, 10}), Qt::blue); }, 2000));
}

// The scales are eighths, and a scaled side is rounded up. For 430 × 570 in a 130 × 170 box, 2/8
// gives a width of 108, too narrow; 3/8 gives 161.25 × 213.75, hence 162 × 214.
TEST(PictureDecoder, DecodesLargeJpegsAtTheSmallestScaleThatCoversTheBox) {
    struct Case {
        QSize picture, box, decoded;
    };
    const Case cases[] = {
        {{1295, 584}, {230, 90}, {324, 146}},  // 2/8: 1/8 would be 73 high
        {{1069, 979}, {100, 100}, {134, 123}}, // 1/8
        {{430, 570}, {130, 170}, {162, 214}},  // 3/8
        {{100, 80}, {130, 100}, {100, 80}},    // smaller than the box: full size
        {{1295, 584}, {}, {1295, 584}},        // no box: full size
    };
    for (const Case& c : cases) {
        const QByteArray bytes = Encode(Solid(c.picture, Qt::gray), "jpeg", true);
        EXPECT_EQ(StillPictureSize(bytes), c.picture);
        EXPECT_EQ(DecodeStillPicture(bytes, c.box).size(), c.decoded)
            << c.picture.width() << "x" << c.picture.height();
    }
}

TEST(PictureBox, DecodesFinerWhenTheBoxGrows) {
    PictureBox box;
    box.resize(100, 100);
    box.setPicture(Encode(Solid({800, 800}, Qt::gray), "jpeg"));
    box.prepare();
    EXPECT_EQ(box.decodedSize(), QSize(100, 100));
    // The first decode at 1/8 is 100 pixels wide and no longer covers 220. 2/8 would give 200,
    // still too little, so 3/8 with 300 is expected.
    box.resize(220, 140);
    box.prepare();
    EXPECT_EQ(box.decodedSize(), QSize(300, 300));
    box.resize(100, 100); // shrinking keeps the finer decode
    box.prepare();
    EXPECT_EQ(box.decodedSize(), QSize(300, 300));
}

TEST(PictureBox, RaisesMouseMoveAndLeftPress) {
    PictureBox box;
    box.resize(40, 40);
    box.show();
    int moves = 0, presses = 0;
    QObject::connect(&box, &PictureBox::mouseMoved, [&] { ++moves; });
    QObject::connect(&box, &PictureBox::leftPressed, [&] { ++presses; });
    QTest::mouseMove(&box, {10, 10});
    QTest::mouseMove(&box, {20, 20});
    QTest::mousePress(&box, Qt::RightButton, {}, {20, 20});
    QTest::mouseRelease(&box, Qt::RightButton, {}, {20, 20});
    QTest::mousePress(&box, Qt::LeftButton, {}, {20, 20});
    QTest::mouseRelease(&box, Qt::LeftButton, {}, {20, 20});
    // Only a lower bound, so further move events do not fail the test; the press count is exact
    // and shows that the right button adds nothing.
    EXPECT_GE(moves, 2);
    EXPECT_EQ(presses, 1);
}

TEST(IconFile, ReadsThirtyTwoBitImagesWithAlphaAndRejectsGarbage) {
    // A 2 × 2 icon: one opaque red pixel at the top left, the rest transparent.
    QByteArray ico;
    // Icon files store numbers with the low byte first.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            ico.append(char(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        ico.append(char(v));
        ico.append(char(v >> 8));
    };
    // The 6-byte directory header: reserved, type 1 for icons, one image. The 16-byte entry for
    // that image follows.
    put16(0);
    put16(1);
    put16(1);
    ico.append(char(2));
    ico.append(char(2));
    ico.append(char(0));
    ico.append(char(0));
    put16(1);
    put16(32);
    // Size of the image data: a 40-byte bitmap header, 16 bytes of pixels and 8 of mask. It starts
    // at offset 22, right after the header and the entry (6 + 16).
    put32(40 + 16 + 8);
    put32(22);
    put32(40);
    put32(2);
    // The height in the bitmap header counts the colour rows and the mask rows together, so a
    // 2-pixel icon says 4.
    put32(4);
    put16(1);
    put16(32);
    put32(0);
    put32(16 + 8);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    put32(0); // bottom row: transparent
    put32(0xFFFF0000u);
    put32(0); // top row: red, transparent
    // Each mask row holds two bits but is padded to four bytes.
    put32(0);
    put32(0); // AND mask
    const auto images = ReadIconFile(ico);
    // ASSERT stops the test here, because the lines below index the first image.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size(), QSize(2, 2));
    EXPECT_EQ(images[0].pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(images[0].pixel(1, 1)), 0);
    EXPECT_FALSE(IconFromIconFile(ico).isNull());

    // The cuts fall inside the bitmap header (bytes 22 to 61) and after the first of the two pixel
    // rows (bytes 62 to 69).
    for (const QByteArray& bad : {QByteArray(), QByteArray("garbage"), ico.left(30), ico.left(70)})
        EXPECT_TRUE(ReadIconFile(bad).empty());
}
