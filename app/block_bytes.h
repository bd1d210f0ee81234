#pragma once

#include "assets/byte_block.h"

#include <QByteArray>

// An embedded block's content as a byte array that points into the block: nothing is copied.
inline QByteArray BlockBytes(const ByteBlock& block) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(block.content()),
                                   qsizetype(block.size()));
}
