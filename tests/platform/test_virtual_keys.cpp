/*
 * Compares the table of virtual key codes with X's own names for the keys. An expected list
 * written out here is turned into keysyms by Xlib and looked up in the key rows; the rows are then
 * checked the other way, so that each holds a keysym X can name. The mouse buttons have a table of
 * their own, and codes without a meaning must be in neither. The name lookups need no connection
 * to a display.
 */
#include "platform/virtual_keys.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// After the test framework, whose own names Xlib's macros (None, Bool) would replace.
#include <X11/Xlib.h>

namespace {

struct Expected {
    int code;
    std::string keysym; // X's name for it
};

// Neither side is unique. One code may stand for several keys, as 0x10 does for both Shift keys,
// and one key may belong to several codes, as Shift_L does to 0x10 and 0xA0. Each pair is a claim
// of its own.
std::vector<Expected> expectedKeys() {
    std::vector<Expected> keys = {
        {0x08, "BackSpace"},
        {0x09, "Tab"},
        {0x0D, "Return"},
        {0x0D, "KP_Enter"},
        {0x10, "Shift_L"},
        {0x10, "Shift_R"},
        {0x11, "Control_L"},
        {0x11, "Control_R"},
        {0x12, "Alt_L"},
        {0x12, "Alt_R"},
        {0x13, "Pause"},
        {0x14, "Caps_Lock"},
        {0x1B, "Escape"},
        {0x20, "space"},
        {0x21, "Prior"},
        {0x22, "Next"},
        {0x23, "End"},
        {0x24, "Home"},
        {0x25, "Left"},
        {0x26, "Up"},
        {0x27, "Right"},
        {0x28, "Down"},
        {0x2C, "Print"},
        {0x2D, "Insert"},
        {0x2E, "Delete"},
        {0x5B, "Super_L"},
        {0x5C, "Super_R"},
        {0x5D, "Menu"},
        {0x6A, "KP_Multiply"},
        {0x6B, "KP_Add"},
        {0x6D, "KP_Subtract"},
        {0x6E, "KP_Decimal"},
        {0x6F, "KP_Divide"},
        {0x90, "Num_Lock"},
        {0x91, "Scroll_Lock"},
        {0xA0, "Shift_L"},
        {0xA1, "Shift_R"},
        {0xA2, "Control_L"},
        {0xA3, "Control_R"},
        {0xA4, "Alt_L"},
        {0xA5, "Alt_R"},
        {0xAD, "XF86AudioMute"},
        {0xAE, "XF86AudioLowerVolume"},
        {0xAF, "XF86AudioRaiseVolume"},
        {0xB3, "XF86AudioPlay"},
        {0xBA, "semicolon"},
        {0xBB, "equal"},
        {0xBC, "comma"},
        {0xBD, "minus"},
        {0xBE, "period"},
        {0xBF, "slash"},
        {0xC0, "grave"},
        {0xDB, "bracketleft"},
        {0xDC, "backslash"},
        {0xDD, "bracketright"},
        {0xDE, "apostrophe"},
        {0xE2, "less"},
    };
    for (int i = 0; i < 10; ++i) {
        // For i = 7 this adds 0x37 with "7", and the next line adds 0x67 with "KP_7".
        keys.push_back({0x30 + i, std::to_string(i)});
        keys.push_back({0x60 + i, std::string("KP_").append(std::to_string(i))});
    }
    for (int i = 0; i < 26; ++i) {
        // The names are lower case because X has separate keysyms for "c" and "C", and the
        // unshifted one is expected. For i = 2 the code is 0x43 and the name "c".
        keys.push_back({0x41 + i, std::string(1, char('a' + i))});
    }
    for (int i = 0; i < 24; ++i) {
        // Runs from 0x70 with "F1" to 0x87 with "F24"; the name counts from one, the offset from
        // zero.
        keys.push_back({0x70 + i, std::string("F").append(std::to_string(i + 1))});
    }
    return keys;
}

// Code and keysym must match in the same row. Further rows for the same code do no harm, which the
// codes with two keys rely on.
bool hasRow(int code, unsigned long keysym) {
    const auto rows = virtualKeyRows();
    return std::any_of(rows.begin(), rows.end(), [&](const VirtualKeyRow& row) {
        return row.code == code && row.keysym == keysym;
    });
}

// Looks in both tables, so a code counts as used whether a key or a mouse button has it.
bool hasAnyRow(int code) {
    const auto keys = virtualKeyRows();
    const auto buttons = virtualButtonRows();
    return std::any_of(keys.begin(), keys.end(),
                       [&](const VirtualKeyRow& row) { return row.code == code; }) ||
           std::any_of(buttons.begin(), buttons.end(),
                       [&](const VirtualButtonRow& row) { return row.code == code; });
}

TEST(VirtualKeys, EachCodeReadsTheXKeyOfTheSameMeaning) {
    for (const Expected& key : expectedKeys()) {
        const KeySym keysym = XStringToKeysym(key.keysym.c_str());
        // XStringToKeysym gives NoSymbol for a name it does not know. Stopping here tells a
        // misspelt name in the list from a missing row in the table.
        ASSERT_NE(keysym, static_cast<KeySym>(NoSymbol)) << key.keysym;
        EXPECT_TRUE(hasRow(key.code, keysym)) << "code " << key.code << " " << key.keysym;
    }
}

TEST(VirtualKeys, EveryRowNamesARealKeysym) {
    // Covers the rows that the expected list does not mention, which the test above cannot notice.
    for (const VirtualKeyRow& row : virtualKeyRows()) {
        // The cast makes the code print as a number even if its type is a character type.
        EXPECT_NE(XKeysymToString(row.keysym), nullptr) << "code " << int(row.code);
    }
}

TEST(VirtualKeys, MouseButtonsReadThePointerButtons) {
    struct Button {
        int code;
        int button;
    };
    // The pairs do not run in step: code 0x02 goes with button 3, 0x04 with button 2, and 0x05
    // jumps to 8.
    const Button expected[] = {{0x01, 1}, {0x02, 3}, {0x04, 2}, {0x05, 8}, {0x06, 9}};
    const auto rows = virtualButtonRows();
    // With the sizes equal and each of these different pairs found, the table can hold no further
    // row.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (const Button& button : expected) {
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&](const VirtualButtonRow& row) {
                                    return row.code == button.code && row.button == button.button;
                                }))
            << "code " << button.code;
        // A mouse code must not appear among the keys as well, or one code would have two sources.
        const auto keys = virtualKeyRows();
        EXPECT_TRUE(std::none_of(keys.begin(), keys.end(), [&](const VirtualKeyRow& row) {
            return row.code == button.code;
        }));
    }
}

TEST(VirtualKeys, UnassignedCodesHaveNoKey) {
    std::vector<int> unassigned = {0x07, 0x0A, 0x0B, 0x0E, 0x0F, 0x5E,
                                   0xB8, 0xB9, 0xE0, 0xE8, 0xFF};
    // The three ranges fill the gaps between assigned blocks: this one lies between the digits,
    // ending at 0x39, and the letters, starting at 0x41. The next begins right after F24 at 0x87.
    for (int code = 0x3A; code <= 0x40; ++code) {
        unassigned.push_back(code);
    }
    for (int code = 0x88; code <= 0x8F; ++code) {
        unassigned.push_back(code);
    }
    // Lies between "grave" at 0xC0 and "bracketleft" at 0xDB, both of which are assigned, so the
    // bounds must not be widened.
    for (int code = 0xC1; code <= 0xDA; ++code) {
        unassigned.push_back(code);
    }
    for (int code : unassigned) {
        EXPECT_FALSE(hasAnyRow(code)) << "code " << code;
    }
}

} // namespace
