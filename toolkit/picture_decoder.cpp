#include "toolkit/picture_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace {

// Pictures of more pixels than this, or longer than this on a side, are refused before anything
// is allocated for them. The window's pictures are about a megapixel at most; a header claiming
// hundreds of megapixels would otherwise cost the GUI thread gigabytes of memory and seconds of
// decoding, and a 249-byte JPEG claiming 65290 × 249 pixels costs a full decode of 16 megapixels.
constexpr quint64 kMaxPixels = 2048 * 2048;
constexpr quint64 kMaxSide = 4096;

bool HasTooManyPixels(quint64 width, quint64 height) {
    return width > kMaxSide || height > kMaxSide || width * height > kMaxPixels;
}

// libjpeg reports errors through a handler that must not return; the default one exits the
// process. This one jumps back to the decoder, which then gives up on the picture.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
    bool truncated = false;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    std::longjmp(manager->escape, 1);
}

void JpegMessage(j_common_ptr info, int level) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    // The data ran out before the picture was complete: libjpeg would pad it with grey.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        manager->truncated = true;
}

void JpegSilent(j_common_ptr) {}

// The smallest scale n/8 (1 ≤ n ≤ 8) at which the picture still covers the box.
unsigned CoveringScale(JDIMENSION width, JDIMENSION height, QSize cover) {
    if (cover.isEmpty())
        return 8;
    for (unsigned n = 1; n < 8; ++n) {
        const auto scaledWidth = (width * n + 7) / 8;
        const auto scaledHeight = (height * n + 7) / 8;
        if (scaledWidth >= JDIMENSION(cover.width()) && scaledHeight >= JDIMENSION(cover.height()))
            return n;
    }
    return 8;
}

// Decodes into *out. Nothing in this frame has a destructor that a jump could skip: the image
// lives with the caller and is only written through the pointer.
bool DecodeJpegInto(const QByteArray& bytes, QSize cover, QImage* out) {
    jpeg_decompress_struct info{};
    JpegErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegErrorExit;
    errors.base.emit_message = JpegMessage;
    errors.base.output_message = JpegSilent;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (HasTooManyPixels(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGRX;
    info.scale_num = CoveringScale(info.image_width, info.image_height, cover);
    info.scale_denom = 8;
    // The picture is scaled down for its box after decoding: the fast paths lose nothing visible.
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    *out = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    if (out->isNull())
        JpegErrorExit(reinterpret_cast<j_common_ptr>(&info));
    while (info.output_scanline < info.output_height && !errors.truncated) {
        JSAMPROW row = out->scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (!errors.truncated)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return !errors.truncated;
}

QImage DecodeJpeg(const QByteArray& bytes, QSize cover) {
    QImage image;
    if (!DecodeJpegInto(bytes, cover, &image))
        return {};
    return image;
}

QImage DecodePng(const QByteArray& bytes) {
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&info, bytes.constData(), size_t(bytes.size())))
        return {};
    if (HasTooManyPixels(info.width, info.height)) {
        png_image_free(&info);
        return {};
    }
    info.format = PNG_FORMAT_BGRA; // QImage's ARGB32 in memory order on little-endian machines
    QImage image(int(info.width), int(info.height), QImage::Format_ARGB32);
    if (image.isNull()) {
        png_image_free(&info);
        return {};
    }
    if (!png_image_finish_read(&info, nullptr, image.bits(), png_int_32(image.bytesPerLine()),
                               nullptr)) {
        png_image_free(&info);
        return {};
    }
    return image;
}

QSize JpegSize(const QByteArray& bytes) {
    // Walks the segments up to the first start-of-frame marker.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return {};
        const unsigned marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const qsizetype length = data[at + 2] << 8 | data[at + 3];
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame && at + 9 <= size)
            return {data[at + 7] << 8 | data[at + 8], data[at + 5] << 8 | data[at + 6]};
        at += 2 + length;
    }
    return {};
}

} // namespace

bool GifWithinLimits(const QByteArray& bytes) {
    const auto at = [&](qsizetype i) { return i < bytes.size() ? quint8(bytes[i]) : 0u; };
    const auto word = [&](qsizetype i) { return at(i) | at(i + 1) << 8; };
    // Colour table size from a descriptor's packed byte: 3 × 2^(n + 1) bytes when present.
    const auto table = [](unsigned packed) { return packed & 0x80 ? 3 << ((packed & 7) + 1) : 0; };
    // Skips a chain of data sub-blocks (a length byte, that many bytes, ended by a 0 length).
    const auto skipBlocks = [&](qsizetype i) {
        while (i < bytes.size() && at(i) != 0)
            i += at(i) + 1;
        return i + 1;
    };
    if (bytes.size() < 13 || HasTooManyPixels(word(6), word(8)))
        return false;
    qsizetype i = 13 + table(at(10));
    while (i < bytes.size()) {
        switch (at(i)) {
        case 0x21: // an extension: its label, then its sub-blocks
            i = skipBlocks(i + 2);
            break;
        case 0x2C: // a frame: it must lie inside the limits where the reader places it
            if (HasTooManyPixels(quint64(word(i + 1)) + word(i + 5),
                                 quint64(word(i + 3)) + word(i + 7)))
                return false;
            i = skipBlocks(i + 10 + table(at(i + 9)) + 1);
            break;
        default: // the trailer, or bytes the reader gives up on
            return true;
        }
    }
    return true;
}

PictureFormat DetectPictureFormat(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return PictureFormat::Jpeg;
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return PictureFormat::Png;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return PictureFormat::Gif;
    return PictureFormat::Unknown;
}

QImage DecodeStillPicture(const QByteArray& bytes, QSize cover) {
    switch (DetectPictureFormat(bytes)) {
    case PictureFormat::Jpeg:
        return DecodeJpeg(bytes, cover);
    case PictureFormat::Png:
        return DecodePng(bytes);
    default:
        return {};
    }
}

QSize StillPictureSize(const QByteArray& bytes) {
    switch (DetectPictureFormat(bytes)) {
    case PictureFormat::Jpeg:
        return JpegSize(bytes);
    case PictureFormat::Png:
        if (bytes.size() >= 24) {
            const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData()) + 16;
            return {d[0] << 24 | d[1] << 16 | d[2] << 8 | d[3],
                    d[4] << 24 | d[5] << 16 | d[6] << 8 | d[7]};
        }
        return {};
    default:
        return {};
    }
}
