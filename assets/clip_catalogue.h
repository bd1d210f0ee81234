#pragma once

#include "assets/byte_block.h"

#include <array>
#include <span>

// One sound button: its number (the control 按钮<number>), where it sits, what it says and the
// clip it plays.
struct ClipEntry {
    int button;          // 1 … 90
    int page;            // tab page 1 … 3
    int column;          // grid column 1 … 5
    int row;             // grid row 1 … 6
    const char* caption; // UTF-8
    ByteBlock clip;      // MP3 data; 按钮28 and 按钮41 share one block
};

// The ninety sound buttons in reading order: page by page, row by row, left to right.
// On pages 2 and 3 the button numbers do not follow that order.
std::span<const ClipEntry> ClipCatalogue();
