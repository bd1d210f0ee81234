/*
 * Runs HotkeyPoller on the real key state of an X server started for these tests, with keys
 * pressed through xdotool. keys() sends input while no poll can happen, and runFor() then turns
 * the event loop so that the poller's timer reads the result. The starter only notes the ids, on
 * the same thread, so `started` needs no lock. All tests share one server, so each has to release
 * the keys it pressed.
 */
#include "hotkeys/hotkey_poller.h"
#include "platform/virtual_keys.h"
#include "platform/x11_key_state.h"
#include "tests/support/focus_holder.h"
#include "tests/support/xvfb_server.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

void toggleRoutine(std::intptr_t) {}

// Keycodes on a standard PC keymap; xdotool given a modifier's keysym would hold Shift as well.
constexpr int keyF6 = 72, keyF7 = 73;
constexpr int keyControl = 37, keyShift = 50, keyAlt = 64, keyLeftSuper = 133, keyRightSuper = 134;

// The real key state of a private X server polled by the poller's own timer, with the thread
// starts recorded on the polling thread.
class HotkeyPollerDisplayTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new XvfbServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        // A failed ASSERT in SetUp() keeps the test body from running, so no test uses a null
        // `poller`.
        ASSERT_TRUE(server->running());
        auto keys = std::make_unique<X11KeyState>(server->display().c_str());
        ASSERT_TRUE(keys->connected());
        poller = std::make_unique<HotkeyPoller>(std::move(keys),
                                                [this](ThreadRoutine, std::intptr_t id) {
                                                    started.push_back(id);
                                                    return true;
                                                });
    }

    // Input is sent while the event loop stands still, so a tap made by one command falls
    // between two polls.
    void keys(const std::string& args) { ASSERT_TRUE(server->xdotool(args)) << args; }

    // Polling goes on only during this call; at the default period of 10 ms, 50 ms leaves time for
    // about five polls.
    static void runFor(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    static XvfbServer* server;
    std::vector<std::intptr_t> started;
    std::unique_ptr<HotkeyPoller> poller;
};

XvfbServer* HotkeyPollerDisplayTest::server = nullptr;

std::string keycode(int code) {
    return std::to_string(code);
}

TEST_F(HotkeyPollerDisplayTest, HoldingF6StartsTheHandlerOncePerPress) {
    ASSERT_EQ(poller->Register(toggleRoutine, vk::kF6), 1000001);
    for (int press = 1; press <= 2; ++press) {
        keys("keydown " + keycode(keyF6));
        runFor(400);
        keys("keyup " + keycode(keyF6));
        runFor(50);
        // `started` is not cleared between presses, so it must hold `press` copies of the id. A
        // start repeated during the 400 ms hold would make it longer.
        EXPECT_EQ(started, std::vector<std::intptr_t>(press, 1000001));
    }
}

TEST_F(HotkeyPollerDisplayTest, F6WithAModifierHeldStartsNothing) {
    struct Row {
        const char* what;
        int modifier;
        std::size_t starts;
    };
    const Row rows[] = {
        {"Ctrl", keyControl, 0},
        {"Shift", keyShift, 0},
        {"Alt", keyAlt, 0},
        {"left Windows key", keyLeftSuper, 0},
        {"right Windows key", keyRightSuper, 1},
    };
    ASSERT_EQ(poller->Register(toggleRoutine, vk::kF6), 1000001);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        started.clear();
        // The modifier goes down first, and in the same command, so no poll can find F6 down alone
        // and start the handler.
        keys("keydown " + keycode(row.modifier) + " keydown " + keycode(keyF6));
        runFor(100);
        keys("keyup " + keycode(keyF6) + " keyup " + keycode(row.modifier));
        runFor(50);
        EXPECT_EQ(started.size(), row.starts);
    }
}

TEST_F(HotkeyPollerDisplayTest, ATapBetweenTwoPollsFiresOnlyTheNegativeCode) {
    ASSERT_EQ(poller->Register(toggleRoutine, vk::kF7), 1000001);
    ASSERT_EQ(poller->Register(toggleRoutine, -vk::kF7), 1000002);
    // Lets polls run before the tap, so that it is judged against a state with F7 up.
    runFor(50);
    keys("keydown " + keycode(keyF7) + " keyup " + keycode(keyF7));
    runFor(50);
    // The poll after the tap finds F7 pressed but up again. That is what the negative code waits
    // for, while the positive one never saw the key down.
    EXPECT_EQ(started, std::vector<std::intptr_t>{1000002});
}

// The key state has to show F6 even though another client holds the keyboard, and a hold of 200 ms
// still gives a single start.
TEST_F(HotkeyPollerDisplayTest, F6CountsWhileAnotherClientHoldsTheKeyboard) {
    FocusHolder other(server->display());
    ASSERT_TRUE(other.holding());
    ASSERT_EQ(poller->Register(toggleRoutine, vk::kF6), 1000001);
    keys("keydown " + keycode(keyF6));
    runFor(200);
    keys("keyup " + keycode(keyF6));
    runFor(50);
    EXPECT_EQ(started, std::vector<std::intptr_t>{1000001});
}

} // namespace
