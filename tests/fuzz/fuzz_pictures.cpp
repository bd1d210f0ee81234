// Arbitrary bytes as the picture of a picture box: decoded for a few box sizes, then again for a
// box that has grown, the way the window paints it. Animations go through the box and then,
// frame by frame, through the same reader the box plays them with.
#include "toolkit/picture_box.h"
#include "toolkit/picture_decoder.h"

#include <QApplication>
#include <QBuffer>
#include <QMovie>
#include <QPixmap>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The window's boxes range from the 16-pixel badge to the full-width header.
constexpr QSize kBoxSizes[] = {{1, 1}, {17, 13}, {130, 100}, {400, 154}};
constexpr QSize kLargerThanAnyBox{800, 600};
// Every frame of an animation is a picture of its full logical screen, however few bytes it
// takes: a handful of frames covers the reader's paths without spending the run on memset.
constexpr int kMaxAnimationFrames = 8;

void paintAtSizes(PictureBox& box) {
    for (const QSize size : kBoxSizes) {
        box.resize(size);
        (void)box.grab();
    }
}

void walkAnimation(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer data(&copy);
    data.open(QIODevice::ReadOnly);
    QMovie movie(&data, "gif");
    for (int frame = 0; frame < kMaxAnimationFrames && movie.jumpToNextFrame(); ++frame) {
        (void)movie.currentImage();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        PictureBox box;
        box.setPicture(bytes);
        paintAtSizes(box);
        (void)box.hasDecodedPicture();
    }
    // The decoder on its own, at full size and for a cover larger than any box of the window.
    (void)DecodeStillPicture(bytes);
    (void)DecodeStillPicture(bytes, kLargerThanAnyBox);
    if (DetectPictureFormat(bytes) == PictureFormat::Gif) {
        walkAnimation(bytes);
    }
    return 0;
}
