#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The QR code of an address, drawn as an SVG picture: dark modules on white with the quiet zone
// the standard asks, one unit per module, scaled by the page. Empty when the text is too long
// for a code or when the build has no QR encoder.
QByteArray QrCodeSvg(QByteArrayView text);
