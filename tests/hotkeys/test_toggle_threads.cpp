#include "hotkeys/hotkey_poller.h"
#include "hotkeys/visibility_toggle.h"
#include "platform/gui_hand_off.h"
#include "platform/virtual_keys.h"
#include "tests/hotkeys/scripted_keys.h"

#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// A plain dispatcher in place of the GUI thread's event loop: handler threads queue routines,
// the test's main thread runs them. Never destroyed: handler threads are detached.
struct Dispatcher {
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<void (*)()> routines;
    int handedOver = 0;
};
Dispatcher& dispatcher = *new Dispatcher;

void HandOver(void (*routine)()) {
    std::lock_guard lock(dispatcher.mutex);
    dispatcher.routines.push_back(routine);
    ++dispatcher.handedOver;
    dispatcher.queued.notify_all();
}

// Runs queued routines on this thread until `count` have been handed over and run.
bool RunUntil(int count) {
    int run = 0;
    while (run < count) {
        void (*routine)() = nullptr;
        {
            std::unique_lock lock(dispatcher.mutex);
            if (!dispatcher.queued.wait_for(lock, 20s, [] { return !dispatcher.routines.empty(); }))
                return false;
            routine = dispatcher.routines.front();
            dispatcher.routines.pop_front();
        }
        routine();
        ++run;
    }
    return true;
}

} // namespace

TEST(VisibilityToggleThreads, PressesInQuickSuccessionLeaveTheStateTheirParitySays) {
    const ScopedOverride handOver(guiHandOff, &HandOver);
    QWidget window;
    window.show();
    SetToggledWindow(&window);

    auto script = std::make_unique<ScriptedKeys>();
    ScriptedKeys& keys = *script;
    HotkeyPoller poller(std::move(script));
    ASSERT_EQ(poller.Register(&VisibilityToggleThread, vk::kF6), 1000001);
    for (int press = 0; press < 101; ++press) { // each press: down for a tick, then up
        keys.push({{vk::kF6, keyDownAndPressed}});
        keys.push({});
    }
    for (int tick = 0; tick < 202; ++tick)
        poller.Poll();

    ASSERT_TRUE(RunUntil(101));
    EXPECT_FALSE(window.isVisible()); // an odd number of toggles hides a shown window

    SetToggledWindow(nullptr);
}
