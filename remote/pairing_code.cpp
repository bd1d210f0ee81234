/*
 * Encodes text with libqrencode and writes every dark module as a unit square in a single SVG
 * path.
 */
#include "remote/pairing_code.h"

#include <memory>
#include <qrencode.h>

namespace {

constexpr int kQuietZone = 4;

} // namespace

QByteArray QrCodeSvg(QByteArrayView text) {
    // Version 0 lets the library pick the smallest code that fits; the pointer frees it on each
    // return.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.toByteArray().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
        &QRcode_free);
    if (!code)
        return {};
    // A code 21 modules wide gives a picture of 21 + 2 * 4 = 29 units.
    const int size = code->width + 2 * kQuietZone;
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                     QByteArray::number(size) + ' ' + QByteArray::number(size) +
                     "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" "
                     "fill=\"#fff\"/><path fill=\"#000\" d=\"";
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                svg += 'M' + QByteArray::number(x + kQuietZone) + ' ' +
                       QByteArray::number(y + kQuietZone) + "h1v1h-1z";
    return svg + "\"/></svg>";
}
