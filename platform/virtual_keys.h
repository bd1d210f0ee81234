#pragma once

#include <cstdint>
#include <span>

// The virtual-key codes that the program and its tables name. Digits, letters, keypad digits and
// function keys each run in order from their first code.
namespace vk {
inline constexpr std::uint8_t kShift = 0x10;
inline constexpr std::uint8_t kControl = 0x11;
inline constexpr std::uint8_t kMenu = 0x12; // either Alt key
inline constexpr std::uint8_t kLeftWindows = 0x5B;
inline constexpr std::uint8_t kRightWindows = 0x5C;
inline constexpr std::uint8_t kDigit0 = 0x30;
inline constexpr std::uint8_t kA = 0x41;
inline constexpr std::uint8_t kNumpad0 = 0x60;
inline constexpr std::uint8_t kF1 = 0x70; // … F24 at 0x87
inline constexpr std::uint8_t kF6 = kF1 + 5;
inline constexpr std::uint8_t kF7 = kF1 + 6;
} // namespace vk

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
