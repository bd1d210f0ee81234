#include "toolkit/icon_file.h"

#include <QPixmap>

namespace {

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// One device-independent bitmap entry: header, pixels bottom-up, then the 1-bit AND mask.
QImage ReadBitmapEntry(const unsigned char* data, std::size_t size) {
    if (size < 40 || Le32(data) < 40)
        return {};
    const auto headerSize = Le32(data);
    const auto width = std::int32_t(Le32(data + 4));
    const auto doubledHeight = std::int32_t(Le32(data + 8));
    const auto bitsPerPixel = Le16(data + 14);
    const auto compression = Le32(data + 16);
    const int height = doubledHeight / 2;
    if (width <= 0 || width > 1024 || height <= 0 || height > 1024 || bitsPerPixel != 32 ||
        compression != 0 || headerSize > size)
        return {};
    const std::size_t stride = std::size_t(width) * 4;
    const std::size_t maskStride = ((std::size_t(width) + 31) / 32) * 4;
    const std::size_t pixelBytes = stride * std::size_t(height);
    if (headerSize + pixelBytes > size)
        return {};
    const unsigned char* pixels = data + headerSize;
    const unsigned char* mask = pixels + pixelBytes;
    const bool hasMask = headerSize + pixelBytes + maskStride * std::size_t(height) <= size;

    QImage image(width, height, QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = pixels + stride * std::size_t(height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned char* px = row + 4 * x;
            out[x] = qRgba(px[2], px[1], px[0], px[3]);
            anyAlpha = anyAlpha || px[3] != 0;
        }
    }
    // Icons without alpha values take their transparency from the AND mask.
    if (!anyAlpha && hasMask) {
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = mask + maskStride * std::size_t(height - 1 - y);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const bool transparent = row[x / 8] & (0x80 >> (x % 8));
                out[x] = transparent ? qRgba(0, 0, 0, 0) : (out[x] | 0xFF000000u);
            }
        }
    }
    return image;
}

} // namespace

std::vector<QImage> ReadIconFile(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    if (size < 6 || Le16(data) != 0 || Le16(data + 2) != 1)
        return {};
    const std::size_t count = Le16(data + 4);
    std::vector<QImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        if (entry + 16 > size)
            break;
        const std::size_t length = Le32(data + entry + 8);
        const std::size_t offset = Le32(data + entry + 12);
        if (offset > size || length > size - offset)
            continue;
        const QByteArray image =
            QByteArray::fromRawData(bytes.constData() + offset, qsizetype(length));
        QImage decoded;
        if (image.startsWith("\x89PNG"))
            decoded.loadFromData(image, "PNG");
        else
            decoded = ReadBitmapEntry(data + offset, length);
        if (!decoded.isNull())
            images.push_back(decoded);
    }
    return images;
}

QIcon IconFromIconFile(const QByteArray& bytes) {
    QIcon icon;
    for (const QImage& image : ReadIconFile(bytes))
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}
