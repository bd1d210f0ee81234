#include "remote/pairing_code.h"

// Built without a QR encoder: the page shows the address as text only.
QByteArray QrCodeSvg(QByteArrayView) {
    return {};
}
