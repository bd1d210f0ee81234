#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

enum class PictureFormat { Unknown, Jpeg, Png, Gif };

// Tells the format of encoded picture bytes by their signature.
PictureFormat DetectPictureFormat(const QByteArray& bytes);

// Whether an animated GIF's screen and every frame, where each is placed, stay within the limits
// of still pictures below. Qt's GIF reader allocates each frame whole, so a 40-byte file claiming
// a 65496 × 224 frame would cost the GUI thread a 59 MB picture and seconds of work.
bool GifWithinLimits(const QByteArray& bytes);

// Decodes a still picture (JPEG or PNG). A JPEG larger than `cover` is decoded at the smallest DCT
// scale whose result still covers `cover` in both directions, so a large picture shown in a small
// box costs a fraction of a full decode. An empty `cover` decodes at full size. Bytes that cannot
// be decoded completely (corrupt, truncated, empty, another format), and pictures of more than
// 2048 × 2048 pixels or more than 4096 pixels on a side, give a null image.
QImage DecodeStillPicture(const QByteArray& bytes, QSize cover = {});

// The pixel size stored in a JPEG or PNG header, or an invalid size.
QSize StillPictureSize(const QByteArray& bytes);
