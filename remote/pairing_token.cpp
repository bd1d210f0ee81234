/*
 * Makes the pairing token and checks a given one against it.
 */
#include "remote/pairing_token.h"

#include <QRandomGenerator>
#include <array>

QByteArray NewPairingToken() {
    std::array<quint32, 4> bits{};
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    return QByteArray(reinterpret_cast<const char*>(bits.data()), sizeof bits).toHex();
}

bool SameSecret(QByteArrayView given, QByteArrayView secret) {
    // An empty secret matches nothing, not even an empty guess; this also keeps the modulo below
    // from dividing by zero.
    if (secret.isEmpty())
        return false;
    unsigned difference = given.size() == secret.size() ? 0u : 1u;
    // The modulo keeps the index in range when `given` is longer; the length mismatch is already
    // recorded.
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= unsigned(std::uint8_t(given[i]) ^ std::uint8_t(secret[i % secret.size()]));
    return difference == 0;
}
