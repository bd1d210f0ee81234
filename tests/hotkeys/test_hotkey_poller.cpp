/*
 * Feeds HotkeyPoller scripted key snapshots and checks which polls ask for a thread, with which
 * routine and id. ScriptedPoller.tick() queues one snapshot, calls Poll() directly and returns the
 * starts that poll made. Tests built on tick() run no event loop, so the poller's own timer cannot
 * fire in between and use up a snapshot. Registration is judged by the returned id, the table and
 * the timer. The last two tests do run an event loop, to see when the timer takes snapshots by
 * itself.
 */
#include "hotkeys/hotkey_poller.h"
#include "platform/virtual_keys.h"
#include "tests/hotkeys/scripted_keys.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <climits>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Two routines with empty bodies, so that a test can tell by address which one a start was asked
// for. The recording starter runs neither.
void toggleRoutine(std::intptr_t) {}
void otherRoutine(std::intptr_t) {}

constexpr int vkShift = vk::kShift, vkControl = vk::kControl, vkMenu = vk::kMenu;
constexpr int vkLeftWindows = vk::kLeftWindows, vkRightWindows = vk::kRightWindows;
constexpr int vkA = vk::kA, vkF6 = vk::kF6, vkF7 = vk::kF7;

struct Start {
    ThreadRoutine routine;
    std::intptr_t argument;
};

// A poller fed by scripted snapshots, whose thread starts are recorded instead of run.
struct ScriptedPoller {
    // The starter captures `this`, so a ScriptedPoller has to stay where it was built and must not
    // be copied or moved.
    ScriptedPoller()
        : poller(makeKeys(), [this](ThreadRoutine routine, std::intptr_t argument) {
            // Recorded before the answer is given, so a start that is refused appears in `starts`
            // as well.
            starts.push_back({routine, argument});
            return threadsAvailable;
        }) {}

    // One poll over a snapshot holding values; returns the thread starts it made.
    std::vector<Start> tick(const KeyValues& values = {}) {
        keys->push(values);
        // `starts` grows over the whole test; only the entries added from this index on belong to
        // this poll.
        const auto before = static_cast<std::ptrdiff_t>(starts.size());
        poller.Poll();
        return {starts.begin() + before, starts.end()};
    }

    // The poller takes ownership of the source; `keys` is only borrowed, for adding snapshots and
    // reading the count, and is valid as long as the poller keeps it.
    std::unique_ptr<KeyStateSource> makeKeys() {
        auto source = std::make_unique<ScriptedKeys>();
        keys = source.get();
        return source;
    }

    ScriptedKeys* keys = nullptr;
    std::vector<Start> starts;
    bool threadsAvailable = true;
    // Has to stay the last member. Its initializer calls makeKeys(), which sets `keys`; were
    // `keys` declared after it, the nullptr default would then overwrite that pointer. The starter
    // likewise needs `starts` and `threadsAvailable` to exist already.
    HotkeyPoller poller;
};

TEST(HotkeyPoller, F6WorkedExampleStepByStep) {
    ScriptedPoller p;
    ASSERT_EQ(p.poller.Register(toggleRoutine, vkF6), 1000001);
    ASSERT_NE(p.poller.pollTimer(), nullptr);
    EXPECT_TRUE(p.poller.pollTimer()->isActive());
    // No period was passed to Register(), which gives 10 ms.
    EXPECT_EQ(p.poller.pollTimer()->interval(), 10);
    ASSERT_EQ(p.poller.table().size(), 1u);
    const HotkeyRecord& record = p.poller.table()[0];
    EXPECT_EQ(record.id, 1000001);
    EXPECT_EQ(record.handler, &toggleRoutine);
    EXPECT_EQ(record.keyCode, vkF6);
    EXPECT_EQ(record.modifiers, 0);
    EXPECT_EQ(record.secondKey, 0);
    EXPECT_EQ(record.latch, 0);

    struct Step {
        const char* what;
        KeyValues keys;
        int starts;
        int latchAfter;
    };
    // The latch goes to 1 at the first poll that finds F6 down and back to 0 when F6 is up. While
    // it is 1 nothing starts, whether or not auto-repeat reports a new press. Ctrl+F6 does not
    // match, yet sets the latch too: when Ctrl is let go with F6 still down, the step expects 0
    // starts, and only a release and a new press give 1.
    const Step steps[] = {
        {"F6 up", {}, 0, 0},
        {"F6 up", {}, 0, 0},
        {"F6 pressed alone", {{vkF6, keyDownAndPressed}}, 1, 1},
        {"F6 held", {{vkF6, keyDown}}, 0, 1},
        {"F6 held through auto-repeat", {{vkF6, keyDownAndPressed}}, 0, 1},
        {"F6 released", {}, 0, 0},
        {"F6 pressed again", {{vkF6, keyDownAndPressed}}, 1, 1},
        {"F6 released again", {}, 0, 0},
        {"Ctrl+F6", {{vkControl, keyDown}, {vkF6, keyDownAndPressed}}, 0, 1},
        {"Ctrl let go, F6 still down", {{vkF6, keyDown}}, 0, 1},
        {"F6 released after Ctrl+F6", {}, 0, 0},
        {"F6 alone once more", {{vkF6, keyDownAndPressed}}, 1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::vector<Start> started = p.tick(step.keys);
        ASSERT_EQ(static_cast<int>(started.size()), step.starts);
        for (const Start& start : started) {
            EXPECT_EQ(start.routine, &toggleRoutine);
            EXPECT_EQ(start.argument, 1000001);
        }
        EXPECT_EQ(p.poller.table()[0].latch, step.latchAfter);
    }
}

// A positive code fires at a poll that finds the key down, a negative one at a poll that finds it
// pressed since the last look but up again. Both then stay latched until a poll where their
// condition fails.
TEST(HotkeyPoller, PositiveCodesFireWhileDownNegativeCodesOnAFinishedPress) {
    struct Row {
        const char* what;
        std::int32_t keyCode;
        std::vector<std::int16_t> f7; // the value of F7 at each tick
        std::vector<int> starts;      // the starts expected at each tick
    };
    // For F7 the values down, pressed, down give 1, 0, 1: the middle poll finds the key up and
    // clears the latch. For -F7 the values pressed, pressed, nothing, pressed give 1, 0, 0, 1, as
    // two finished presses in a row leave no poll between them to clear it. Of a code's magnitude
    // only the low byte picks the key, so F7 + 256 and -(F7 + 512) both poll F7.
    const Row rows[] = {
        {"positive: a press fires once while held",
         vkF7,
         {keyDownAndPressed, keyDown, 0},
         {1, 0, 0}},
        {"positive: a tap between two ticks is not seen", vkF7, {keyPressed, 0}, {0, 0}},
        {"positive: a tap seen between two holds re-arms the latch",
         vkF7,
         {keyDown, keyPressed, keyDown},
         {1, 0, 1}},
        {"positive code above 255", vkF7 + 256, {keyDown}, {1}},
        {"negative: a finished press fires", -vkF7, {keyPressed, 0}, {1, 0}},
        {"negative: a key still down re-arms the latch without firing",
         -vkF7,
         {keyPressed, keyDownAndPressed, keyPressed},
         {1, 0, 1}},
        {"negative: finished presses in consecutive ticks fire once",
         -vkF7,
         {keyPressed, keyPressed, 0, keyPressed},
         {1, 0, 0, 1}},
        {"negative code beyond -255", -(vkF7 + 512), {keyPressed}, {1}},
    };
    // A new poller for each row, so the latch starts at 0 and the id is 1000001 every time.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedPoller p;
        ASSERT_EQ(p.poller.Register(otherRoutine, row.keyCode), 1000001);
        // `f7` and `starts` of a row need the same length, as one index runs through both.
        for (std::size_t i = 0; i < row.f7.size(); ++i) {
            EXPECT_EQ(static_cast<int>(p.tick({{vkF7, row.f7[i]}}).size()), row.starts[i])
                << "tick " << i;
        }
    }
}

TEST(HotkeyPoller, ModifiersHeldMustBeExactlyTheRegisteredOnes) {
    struct Row {
        const char* what;
        std::int32_t modifiers;
        KeyValues held;
        bool fires;
    };
    // The modifiers are a sum of 1 for Alt, 2 for Ctrl, 4 for Shift and 8 for the left Windows
    // key, so 6 is Ctrl+Shift and 15 all four. The held set must equal it: one too many fails just
    // like one too few. The right Windows key is in neither set, so it does not spoil a 0 and does
    // not satisfy an 8.
    const Row rows[] = {
        {"no modifier", 0, {}, true},
        {"Alt held", 0, {{vkMenu, keyDown}}, false},
        {"Ctrl held", 0, {{vkControl, keyDown}}, false},
        {"Shift held", 0, {{vkShift, keyDown}}, false},
        {"left Windows held", 0, {{vkLeftWindows, keyDown}}, false},
        {"right Windows is no modifier", 0, {{vkRightWindows, keyDown}}, true},
        {"a modifier pressed earlier but up now", 0, {{vkControl, keyPressed}}, true},
        {"Alt wanted", 1, {{vkMenu, keyDown}}, true},
        {"Ctrl wanted", 2, {{vkControl, keyDown}}, true},
        {"Shift wanted", 4, {{vkShift, keyDown}}, true},
        {"left Windows wanted", 8, {{vkLeftWindows, keyDown}}, true},
        {"left Windows wanted, right held", 8, {{vkRightWindows, keyDown}}, false},
        {"Ctrl wanted, none held", 2, {}, false},
        {"Ctrl+Shift wanted and held", 6, {{vkControl, keyDown}, {vkShift, keyDown}}, true},
        {"Ctrl+Shift wanted, Ctrl held", 6, {{vkControl, keyDown}}, false},
        {"Ctrl wanted, Ctrl+Shift held", 2, {{vkControl, keyDown}, {vkShift, keyDown}}, false},
        {"all four wanted and held",
         15,
         {{vkMenu, keyDown}, {vkControl, keyDown}, {vkShift, keyDown}, {vkLeftWindows, keyDown}},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedPoller p;
        ASSERT_EQ(p.poller.Register(toggleRoutine, vkF6, row.modifiers), 1000001);
        KeyValues keys = row.held;
        keys.emplace_back(vkF6, keyDownAndPressed);
        EXPECT_EQ(p.tick(keys).size(), row.fires ? 1u : 0u);
        // A mismatch sets the latch as well, so changing the modifiers while F6 stays down cannot
        // start the handler later.
        EXPECT_EQ(p.poller.table()[0].latch, 1) << "the press is consumed either way";
    }
}

TEST(HotkeyPoller, SecondKeyMustBeDownAtTheMatch) {
    struct Row {
        const char* what;
        std::int32_t secondKey;
        std::int16_t a; // the value of A with F6 pressed
        bool fires;
    };
    // The second key has to be down at that very poll; a press that is already over does not
    // count. Its sign has no effect, unlike that of the key code, and vkA + 256 again stands for
    // A.
    const Row rows[] = {
        {"A down", vkA, keyDown, true},
        {"A pressed earlier but up now", vkA, keyPressed, false},
        {"A up", vkA, 0, false},
        {"sign of the second key ignored", -vkA, keyDown, true},
        {"second key above 255", vkA + 256, keyDown, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedPoller p;
        ASSERT_EQ(p.poller.Register(toggleRoutine, vkF6, 0, row.secondKey), 1000001);
        EXPECT_EQ(p.tick({{vkA, row.a}, {vkF6, keyDownAndPressed}}).size(), row.fires ? 1u : 0u);
    }
}

TEST(HotkeyPoller, RegisteringTheSameCodesAgainReplacesTheHandler) {
    ScriptedPoller p;
    ASSERT_EQ(p.poller.Register(toggleRoutine, vkF6, 2, vkA), 1000001);
    const QTimer* timer = p.poller.pollTimer();
    // The same three codes find the existing record, so the id stays and only the handler changes.
    // The period of 40 has no effect, because the timer already runs at 10 ms.
    EXPECT_EQ(p.poller.Register(otherRoutine, vkF6, 2, vkA, 40), 1000001);
    EXPECT_EQ(p.poller.table().size(), 1u);
    EXPECT_EQ(p.poller.pollTimer(), timer);
    EXPECT_EQ(timer->interval(), 10);

    const std::vector<Start> started =
        p.tick({{vkControl, keyDown}, {vkA, keyDown}, {vkF6, keyDownAndPressed}});
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].routine, &otherRoutine);
    EXPECT_EQ(started[0].argument, 1000001);
}

TEST(HotkeyPoller, RecordsMatchOnTheCodesAsPassed) {
    ScriptedPoller p;
    struct Row {
        std::int32_t keyCode, modifiers, secondKey, id;
    };
    // Eight registrations but six records: the last two rows repeat the second and the first and
    // get 1000002 and 1000001 back. Lookup compares the numbers as passed, so vkF6 and vkF6 + 256
    // stay apart although they poll one key.
    const Row rows[] = {
        {vkF6, 0, 0, 1000001},  {vkF6 + 256, 0, 0, 1000002}, // the same key, another record
        {vkF6, 2, 0, 1000003},  {vkF6, 0, vkA, 1000004},     {vkF6, 0, vkA + 256, 1000005},
        {-vkF6, 0, 0, 1000006}, {vkF6 + 256, 0, 0, 1000002}, {vkF6, 0, 0, 1000001},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(p.poller.Register(toggleRoutine, row.keyCode, row.modifiers, row.secondKey),
                  row.id)
            << row.keyCode << " " << row.modifiers << " " << row.secondKey;
    }
    EXPECT_EQ(p.poller.table().size(), 6u);

    // One press of F6 alone starts both records that poll it, each with its own id.
    const std::vector<Start> started = p.tick({{vkF6, keyDownAndPressed}});
    // The other four stay quiet: 1000003 wants Ctrl, 1000004 and 1000005 want A, and 1000006 has a
    // negative code, which needs F6 to be up again.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].argument, 1000001);
    EXPECT_EQ(started[1].argument, 1000002);
}

TEST(HotkeyPoller, CodesNamingNoKeyAreRefusedWithoutATimer) {
    struct Row {
        const char* what;
        std::int32_t keyCode, secondKey;
    };
    // Refused are codes whose magnitude is a multiple of 256, as their low byte is 0; for INT_MIN
    // the magnitude is 2^31, or 256 times 2^23. A second key of 0 is allowed and means none, but
    // 256 and -768 are not 0 and still name no key.
    const Row rows[] = {
        {"key code 0", 0, 0},          {"key code 256", 256, 0},
        {"key code -512", -512, 0},    {"most negative key code", INT_MIN, 0},
        {"second key 256", vkF6, 256}, {"second key -768", vkF6, -768},
    };
    ScriptedPoller p;
    for (const Row& row : rows) {
        EXPECT_EQ(p.poller.Register(toggleRoutine, row.keyCode, 0, row.secondKey, 30), 0)
            << row.what;
    }
    EXPECT_TRUE(p.poller.table().empty());
    EXPECT_EQ(p.poller.pollTimer(), nullptr);

    // The first registration that is accepted gives the period.
    EXPECT_EQ(p.poller.Register(toggleRoutine, INT_MAX, 0, 0, 30), 1000001); // key 255
    ASSERT_NE(p.poller.pollTimer(), nullptr);
    EXPECT_EQ(p.poller.pollTimer()->interval(), 30);
}

TEST(HotkeyPoller, OnlyTheFirstRegistrationSetsThePeriod) {
    struct Row {
        const char* what;
        std::int32_t firstPeriod, laterPeriod, interval;
    };
    // A first period of 0 or below becomes 10 ms. Whatever the second registration passes, the
    // timer object and its interval stay: 25 followed by 50 remains 25.
    const Row rows[] = {
        {"default", 0, 50, 10},
        {"negative means default", -5, 50, 10},
        {"given period", 25, 50, 25},
        {"later default ignored", 25, 0, 25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedPoller p;
        ASSERT_EQ(p.poller.Register(toggleRoutine, vkF6, 0, 0, row.firstPeriod), 1000001);
        const QTimer* timer = p.poller.pollTimer();
        ASSERT_EQ(p.poller.Register(toggleRoutine, vkF7, 0, 0, row.laterPeriod), 1000002);
        EXPECT_EQ(p.poller.pollTimer(), timer);
        EXPECT_EQ(timer->interval(), row.interval);
    }
}

TEST(HotkeyPoller, APressWhoseThreadCannotStartIsLost) {
    ScriptedPoller p;
    p.threadsAvailable = false;
    ASSERT_EQ(p.poller.Register(toggleRoutine, vkF6), 1000001);
    // The attempt is recorded though the starter answers false. The latch is set all the same, so
    // the next poll, with F6 held and threads to be had again, does not retry; only the release
    // and new press below start one.
    EXPECT_EQ(p.tick({{vkF6, keyDownAndPressed}}).size(), 1u);
    p.threadsAvailable = true;
    EXPECT_EQ(p.tick({{vkF6, keyDown}}).size(), 0u);
    EXPECT_EQ(p.tick({}).size(), 0u);
    EXPECT_EQ(p.tick({{vkF6, keyDownAndPressed}}).size(), 1u);
}

TEST(HotkeyPoller, NoSnapshotIsTakenBeforeTheFirstRegistration) {
    ScriptedPoller p;
    QEventLoop loop;
    // At the default period of 10 ms, 60 ms would leave room for several polls if a timer were
    // already running.
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(p.keys->taken, 0);
}

TEST(HotkeyPoller, TheTimerPollsOnTheRegisteringThread) {
    ScriptedPoller p;
    ASSERT_EQ(p.poller.Register(toggleRoutine, vkF6, 0, 0, 5), 1000001);
    p.keys->push({{vkF6, keyDownAndPressed}});
    QElapsedTimer clock;
    clock.start();
    // The timer can only fire while this thread runs an event loop, so the loop is run in short
    // turns until four snapshots are taken. The limit of 5 s ends the wait if no polls come. Only
    // one snapshot with F6 down is pushed, hence the single start.
    while (p.keys->taken < 4 && clock.elapsed() < 5000) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_GE(p.keys->taken, 4);
    ASSERT_EQ(p.starts.size(), 1u);
    EXPECT_EQ(p.starts[0].argument, 1000001);
}

} // namespace
