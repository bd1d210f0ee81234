#pragma once

#include <array>
#include <span>

// One sound button: its number (the control 按钮<number>), where it sits and what it says.
struct ClipEntry {
    int button;          // 1 … 90
    int page;            // tab page 1 … 3
    int column;          // grid column 1 … 5
    int row;             // grid row 1 … 6
    const char* caption; // UTF-8
};

// The ninety sound buttons in reading order: page by page, row by row, left to right.
// On pages 2 and 3 the button numbers do not follow that order.
std::span<const ClipEntry> ClipCatalogue();
