#pragma once

#include <cstdint>
#include <span>

// One way a virtual-key code reads an X key: the key that carries keysym, or, where the keymap
// has no such keysym, the key with the XKB name xkbName (for keys whose keysym depends on the
// layout, such as F13 … F24 on a standard PC keymap). A code with several rows is down when any
// of its keys is down.
struct VirtualKeyRow {
    std::uint8_t code;
    std::uint32_t keysym;
    const char* xkbName; // nullptr: by keysym only
};

// A virtual-key code that reads a pointer button (1 left, 2 middle, 3 right, 8 back, 9 forward).
struct VirtualButtonRow {
    std::uint8_t code;
    std::uint8_t button;
};

// Every virtual-key code that has a key on an X keyboard. Codes in neither table always read 0.
std::span<const VirtualKeyRow> virtualKeyRows();

// The virtual-key codes of the mouse buttons.
std::span<const VirtualButtonRow> virtualButtonRows();
