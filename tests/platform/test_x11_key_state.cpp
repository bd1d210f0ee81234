#include "platform/virtual_keys.h"
#include "platform/x11_key_state.h"
#include "tests/platform/master_device.h"
#include "tests/support/focus_holder.h"
#include "tests/support/xvfb_server.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::int16_t downAndPressed = -32767; // down, pressed since the previous snapshot
constexpr std::int16_t down = -32768;           // down, press reported before
constexpr std::int16_t pressed = 1;             // up, pressed since the previous snapshot

constexpr int vkF6 = vk::kF6;

class X11KeyStateTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new XvfbServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->running());
        keys = std::make_unique<X11KeyState>(server->display().c_str());
        ASSERT_TRUE(keys->connected());
        ASSERT_TRUE(keys->seesRawEvents());
        snapshot(); // start from a clean "pressed since"
    }

    // The input that xdotool sends reaches the server's queue when the command has exited; a
    // moment later the server has handled it.
    void input(const std::string& args) {
        ASSERT_TRUE(server->xdotool(args)) << args;
        std::this_thread::sleep_for(30ms);
    }

    KeySnapshot snapshot() {
        KeySnapshot state{};
        keys->snapshot(state);
        return state;
    }

    static std::int16_t keyValue(X11KeyState& source, int code) {
        KeySnapshot state{};
        source.snapshot(state);
        return state[code];
    }

    // A change of the device hierarchy, made by another client; the server's events about it
    // are on their way a moment later.
    static bool changeDevices(const char* name) {
        const bool added = addMasterDevice(server->display(), name);
        std::this_thread::sleep_for(30ms);
        return added;
    }

    static XvfbServer* server;
    std::unique_ptr<X11KeyState> keys;
};

XvfbServer* X11KeyStateTest::server = nullptr;

TEST_F(X11KeyStateTest, TheKeyTableResolvesOnAStandardPcKeymap) {
    EXPECT_EQ(keys->keycodeOf(vkF6), 72);
    std::vector<int> codes = {0x08, 0x09, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x1B, 0x20, 0x2C,
                              0x5B, 0x5C, 0x5D, 0x6A, 0x6B, 0x6D, 0x6E, 0x6F, 0x90, 0x91, 0xE2};
    for (int code = 0x21; code <= 0x28; ++code) { // page keys, End, Home, arrows
        codes.push_back(code);
    }
    for (int code : {0x2D, 0x2E}) { // Insert, Delete
        codes.push_back(code);
    }
    for (int code = 0x30; code <= 0x39; ++code) {
        codes.push_back(code);
    }
    for (int code = 0x41; code <= 0x5A; ++code) {
        codes.push_back(code);
    }
    for (int code = 0x60; code <= 0x69; ++code) {
        codes.push_back(code);
    }
    for (int code = 0x70; code <= 0x87; ++code) { // F1 … F24
        codes.push_back(code);
    }
    for (int code = 0xA0; code <= 0xA5; ++code) {
        codes.push_back(code);
    }
    for (int code : {0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE}) {
        codes.push_back(code);
    }
    for (int code : codes) {
        EXPECT_NE(keys->keycodeOf(static_cast<std::uint8_t>(code)), 0) << "code " << code;
    }

    std::cout << "keysyms of the table without a key on this keymap:";
    for (const VirtualKeyRow& row : virtualKeyRows()) {
        if (keys->keycodeOf(row.code) == 0) {
            std::cout << ' ' << int(row.code);
        }
    }
    std::cout << '\n';
}

TEST_F(X11KeyStateTest, AHeldKeyReadsDownAndItsPressIsReportedOnce) {
    EXPECT_EQ(snapshot()[vkF6], 0);
    input("keydown F6");
    EXPECT_EQ(snapshot()[vkF6], downAndPressed);
    EXPECT_EQ(snapshot()[vkF6], down);
    input("keyup F6");
    EXPECT_EQ(snapshot()[vkF6], 0) << "the press was reported while the key was down";
}

TEST_F(X11KeyStateTest, ATapBetweenTwoSnapshotsReadsPressedSinceThePrevious) {
    const char* taps[] = {
        "keydown F6 sleep 0.05 keyup F6", // a 50 ms press
        "keydown F6 keyup F6",            // no time at all between press and release
        "key F6",
    };
    for (const char* tap : taps) {
        SCOPED_TRACE(tap);
        input(tap);
        EXPECT_EQ(snapshot()[vkF6], pressed);
        EXPECT_EQ(snapshot()[vkF6], 0);
    }
}

TEST_F(X11KeyStateTest, KeysAreSeenWhileAnotherClientHasTheFocusAndAGrab) {
    FocusHolder other(server->display());
    ASSERT_TRUE(other.holding());
    input("keydown F6");
    EXPECT_EQ(snapshot()[vkF6], downAndPressed);
    input("keyup F6");
    EXPECT_EQ(snapshot()[vkF6], 0);
    input("keydown F6 keyup F6");
    EXPECT_EQ(snapshot()[vkF6], pressed);
}

TEST_F(X11KeyStateTest, EachKeyReadsUnderItsOwnCodesAndTheGenericOnes) {
    // Keys by their keycode on a standard PC keymap: xdotool given a modifier's keysym holds
    // Shift as well, and given a keysym missing from the keymap it borrows a spare keycode.
    struct Row {
        const char* key;
        int keycode;
        std::vector<int> codes; // the virtual-key codes that read the key down
    };
    const Row rows[] = {
        {"Shift_L", 50, {0x10, 0xA0}},
        {"Shift_R", 62, {0x10, 0xA1}},
        {"Control_L", 37, {0x11, 0xA2}},
        {"Control_R", 105, {0x11, 0xA3}},
        {"Alt_L", 64, {0x12, 0xA4}},
        {"Alt_R", 108, {0x12, 0xA5}},
        {"Super_L", 133, {0x5B}},
        {"Super_R", 134, {0x5C}},
        {"Menu", 135, {0x5D}},
        {"Return", 36, {0x0D}},
        {"KP_Enter", 104, {0x0D}},
        {"KP_1", 87, {0x61}},
        {"a", 38, {0x41}},
        {"9", 18, {0x39}},
        {"F13, a vendor keysym on this keymap", 191, {0x7C}},
        {"F24, a vendor keysym on this keymap", 202, {0x87}},
        {"semicolon", 47, {0xBA}},
        {"the key between left Shift and Z", 94, {0xE2}},
        {"Print", 107, {0x2C}},
        {"Pause", 127, {0x13}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const std::string keycode = std::to_string(row.keycode);
        input("keydown " + keycode);
        const KeySnapshot held = snapshot();
        input("keyup " + keycode);
        snapshot();
        for (int code = 1; code < 256; ++code) {
            const bool expected =
                std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end();
            EXPECT_EQ(held[code] < 0, expected) << "code " << code;
        }
    }
}

TEST_F(X11KeyStateTest, MouseButtonsReadThroughThePointer) {
    struct Row {
        int button;
        int code;
    };
    const Row rows[] = {{1, 0x01}, {3, 0x02}, {2, 0x04}, {8, 0x05}, {9, 0x06}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        input("mousedown " + std::to_string(row.button));
        EXPECT_EQ(snapshot()[row.code], downAndPressed);
        EXPECT_EQ(snapshot()[row.code], down);
        input("mouseup " + std::to_string(row.button));
        EXPECT_EQ(snapshot()[row.code], 0);
        input("click " + std::to_string(row.button));
        EXPECT_EQ(snapshot()[row.code], pressed);
    }
}

// The keys are kept from the server's raw events: once the first snapshot has asked for the
// keymap and the pointer, input costs no request, and only a change of the devices (a keyboard
// that goes with a key held sends no release) has the next snapshot ask again.
TEST_F(X11KeyStateTest, OnlyAChangeOfTheDevicesMakesASnapshotAskTheServer) {
    struct Row {
        const char* what;
        std::function<void()> happen;
        unsigned long requests; // what the snapshot after it sends the server
    };
    const Row rows[] = {
        {"nothing", [] {}, 0},
        {"F6 pressed", [this] { input("keydown F6"); }, 0},
        {"F6 still held", [] {}, 0},
        {"F6 released", [this] { input("keyup F6"); }, 0},
        {"a tap", [this] { input("keydown F6 keyup F6"); }, 0},
        {"a click", [this] { input("click 1"); }, 0},
        {"a master device added", [] { ASSERT_TRUE(changeDevices("probe")); }, 2},
        {"nothing after it", [] {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.happen();
        const unsigned long before = keys->requestsSent();
        snapshot();
        EXPECT_EQ(keys->requestsSent() - before, row.requests);
    }
}

// The state read after the devices changed holds what is down then, and a key held since before
// the snapshot that asked reads down without a press of its own.
TEST_F(X11KeyStateTest, TheStateAskedForAgainHoldsTheKeysDownThen) {
    input("keydown F6");
    ASSERT_TRUE(changeDevices("held"));
    EXPECT_EQ(snapshot()[vkF6], downAndPressed);
    EXPECT_EQ(snapshot()[vkF6], down);
    input("keyup F6");
    EXPECT_EQ(snapshot()[vkF6], 0);

    input("keydown F6");
    auto late = std::make_unique<X11KeyState>(server->display().c_str());
    EXPECT_EQ(keyValue(*late, vkF6), down) << "a key held before the first snapshot";
    input("keyup F6");
    EXPECT_EQ(keyValue(*late, vkF6), 0);
}

} // namespace