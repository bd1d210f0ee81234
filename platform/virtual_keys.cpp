#include "platform/virtual_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <array>
#include <vector>

namespace {

// Keys named one by one, in order of their virtual-key code.
constexpr VirtualKeyRow namedKeys[] = {
    {0x03, XK_Cancel, nullptr},
    {0x08, XK_BackSpace, nullptr},
    {0x09, XK_Tab, nullptr},
    {0x0C, XK_Clear, nullptr},
    {0x0D, XK_Return, nullptr},
    {0x0D, XK_KP_Enter, nullptr},
    {vk::kShift, XK_Shift_L, nullptr},
    {vk::kShift, XK_Shift_R, nullptr},
    {vk::kControl, XK_Control_L, nullptr},
    {vk::kControl, XK_Control_R, nullptr},
    {vk::kMenu, XK_Alt_L, nullptr},
    {vk::kMenu, XK_Alt_R, "RALT"},
    {0x13, XK_Pause, nullptr},
    {0x14, XK_Caps_Lock, nullptr},
    {0x15, XK_Hangul, nullptr},
    {0x19, XK_Hangul_Hanja, nullptr},
    {0x1B, XK_Escape, nullptr},
    {0x1C, XK_Henkan_Mode, nullptr},
    {0x1D, XK_Muhenkan, nullptr},
    {0x20, XK_space, nullptr},
    {0x21, XK_Prior, nullptr},
    {0x22, XK_Next, nullptr},
    {0x23, XK_End, nullptr},
    {0x24, XK_Home, nullptr},
    {0x25, XK_Left, nullptr},
    {0x26, XK_Up, nullptr},
    {0x27, XK_Right, nullptr},
    {0x28, XK_Down, nullptr},
    {0x29, XK_Select, nullptr},
    {0x2B, XK_Execute, nullptr},
    {0x2C, XK_Print, nullptr},
    {0x2D, XK_Insert, nullptr},
    {0x2E, XK_Delete, nullptr},
    {0x2F, XK_Help, nullptr},
    {vk::kLeftWindows, XK_Super_L, "LWIN"},
    {vk::kRightWindows, XK_Super_R, "RWIN"},
    {0x5D, XK_Menu, "COMP"},
    {0x5F, XF86XK_Sleep, nullptr},
    {0x6A, XK_KP_Multiply, nullptr},
    {0x6B, XK_KP_Add, nullptr},
    {0x6C, XK_KP_Separator, nullptr},
    {0x6D, XK_KP_Subtract, nullptr},
    {0x6E, XK_KP_Decimal, nullptr},
    {0x6F, XK_KP_Divide, nullptr},
    {0x90, XK_Num_Lock, nullptr},
    {0x91, XK_Scroll_Lock, nullptr},
    {0xA0, XK_Shift_L, nullptr},
    {0xA1, XK_Shift_R, nullptr},
    {0xA2, XK_Control_L, nullptr},
    {0xA3, XK_Control_R, nullptr},
    {0xA4, XK_Alt_L, nullptr},
    {0xA5, XK_Alt_R, "RALT"},
    {0xA6, XF86XK_Back, nullptr},
    {0xA7, XF86XK_Forward, nullptr},
    {0xA8, XF86XK_Refresh, nullptr},
    {0xA9, XF86XK_Stop, nullptr},
    {0xAA, XF86XK_Search, nullptr},
    {0xAB, XF86XK_Favorites, nullptr},
    {0xAC, XF86XK_HomePage, nullptr},
    {0xAD, XF86XK_AudioMute, nullptr},
    {0xAE, XF86XK_AudioLowerVolume, nullptr},
    {0xAF, XF86XK_AudioRaiseVolume, nullptr},
    {0xB0, XF86XK_AudioNext, nullptr},
    {0xB1, XF86XK_AudioPrev, nullptr},
    {0xB2, XF86XK_AudioStop, nullptr},
    {0xB3, XF86XK_AudioPlay, nullptr},
    {0xB4, XF86XK_Mail, nullptr},
    {0xB5, XF86XK_AudioMedia, nullptr},
    {0xB6, XF86XK_MyComputer, nullptr},
    {0xB7, XF86XK_Calculator, nullptr},
    // The punctuation keys of a US keyboard.
    {0xBA, XK_semicolon, nullptr},
    {0xBB, XK_equal, nullptr},
    {0xBC, XK_comma, nullptr},
    {0xBD, XK_minus, nullptr},
    {0xBE, XK_period, nullptr},
    {0xBF, XK_slash, nullptr},
    {0xC0, XK_grave, nullptr},
    {0xDB, XK_bracketleft, nullptr},
    {0xDC, XK_backslash, nullptr},
    {0xDD, XK_bracketright, nullptr},
    {0xDE, XK_apostrophe, nullptr},
    // The extra key between left Shift and Z on 102-key keyboards.
    {0xE2, XK_less, "LSGT"},
};

// XKB names of F13 … F24, whose keys carry vendor keysyms on a standard PC keymap.
constexpr const char* highFunctionKeyNames[] = {"FK13", "FK14", "FK15", "FK16", "FK17", "FK18",
                                                "FK19", "FK20", "FK21", "FK22", "FK23", "FK24"};

std::vector<VirtualKeyRow> buildKeyRows() {
    std::vector<VirtualKeyRow> rows(std::begin(namedKeys), std::end(namedKeys));
    for (std::uint8_t i = 0; i < 10; ++i) {
        rows.push_back({std::uint8_t(vk::kDigit0 + i), std::uint32_t(XK_0 + i), nullptr});
        rows.push_back({std::uint8_t(vk::kNumpad0 + i), std::uint32_t(XK_KP_0 + i), nullptr});
    }
    for (std::uint8_t i = 0; i < 26; ++i) {
        rows.push_back({std::uint8_t(vk::kA + i), std::uint32_t(XK_a + i), nullptr});
    }
    for (std::uint8_t i = 0; i < 24; ++i) {
        rows.push_back({std::uint8_t(vk::kF1 + i), std::uint32_t(XK_F1 + i),
                        i < 12 ? nullptr : highFunctionKeyNames[i - 12]});
    }
    return rows;
}

constexpr VirtualButtonRow buttons[] = {
    {0x01, 1}, // left
    {0x02, 3}, // right
    {0x04, 2}, // middle
    {0x05, 8}, // first extra button (back)
    {0x06, 9}, // second extra button (forward)
};

} // namespace

std::span<const VirtualKeyRow> virtualKeyRows() {
    static const std::vector<VirtualKeyRow> rows = buildKeyRows();
    return rows;
}

std::span<const VirtualButtonRow> virtualButtonRows() {
    return buttons;
}
