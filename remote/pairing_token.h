#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The secret a phone on the network pairs with: made anew at every start, never stored.

// 128 random bits from the system's generator, as 32 lowercase hexadecimal digits.
QByteArray NewPairingToken();

// Whether `given` is `secret`, taking the same time whatever the first difference: every byte
// of `given` is compared, so the time tells nothing of how much of a guess was right.
bool SameSecret(QByteArrayView given, QByteArrayView secret);
