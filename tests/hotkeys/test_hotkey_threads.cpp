/*
 * Plays scripted key states into a poller on the test's thread, while the handlers it starts count
 * their runs on threads of their own. The counts are shared under one mutex, and the test waits
 * for the expected total before it compares the runs of each id.
 */
#include "hotkeys/hotkey_poller.h"
#include "platform/virtual_keys.h"
#include "tests/hotkeys/scripted_keys.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Handler runs by id. Never destroyed: handler threads are detached.
struct Runs {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::intptr_t, int> byId;
    int total = 0;
};
Runs& runs = *new Runs;

void countRun(std::intptr_t id) {
    std::lock_guard lock(runs.mutex);
    ++runs.byId[id];
    ++runs.total;
    runs.changed.notify_all();
}

TEST(HotkeyPollerThreads, EveryPressRunsItsHandlerOnceOnANewThread) {
    auto script = std::make_unique<ScriptedKeys>();
    ScriptedKeys& keys = *script;
    HotkeyPoller poller(std::move(script));
    ASSERT_EQ(poller.Register(countRun, vk::kF6), 1000001);
    ASSERT_EQ(poller.Register(countRun, -vk::kF7), 1000002);

    // 100 presses of F6, each held over three ticks, and 100 taps of F7 between ticks.
    constexpr int presses = 100;
    for (int i = 0; i < presses; ++i) {
        // Four pushes make one round, so 100 rounds fill the 400 ticks polled below.
        keys.push({{vk::kF6, keyDownAndPressed}});
        keys.push({{vk::kF6, keyDown}, {vk::kF7, keyPressed}});
        keys.push({{vk::kF6, keyDown}});
        keys.push({});
    }
    for (int tick = 0; tick < presses * 4; ++tick) {
        poller.Poll();
    }

    std::unique_lock lock(runs.mutex);
    // The predicate reads the total, so runs that ended before the wait began count too: 2 * 100 =
    // 200.
    ASSERT_TRUE(runs.changed.wait_for(lock, 20s, [] { return runs.total >= 2 * presses; }));
    EXPECT_EQ(runs.byId[1000001], presses);
    EXPECT_EQ(runs.byId[1000002], presses);
}

} // namespace
