#include "hotkeys/visibility_toggle_burst.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Ask = VisibilityBurst::Ask;
using namespace std::chrono_literals;
const VisibilityBurst::Clock::time_point kT0{};

// The window's visibility after each change a burst makes, starting from `shown`.
struct BurstRun {
    std::vector<bool> changes; // what the window was set to, in order
    bool shown;
};

// Feeds `asks`, launched 10 ms apart from `launched` on, as one burst to a window `shown` or not
// and `settled` or not when it begins; the window is settled when the burst ends, a second after
// it began.
BurstRun Burst(VisibilityBurst& burst, bool shown, bool settled, const std::vector<Ask>& asks,
               VisibilityBurst::Clock::time_point launched = kT0) {
    BurstRun run{{}, shown};
    const auto apply = [&](std::optional<bool> change) {
        if (!change)
            return;
        EXPECT_NE(*change, run.shown) << "a change to the state the window is in";
        run.changes.push_back(*change);
        run.shown = *change;
    };
    for (std::size_t i = 0; i < asks.size(); ++i)
        apply(burst.arrive(asks[i], launched + i * 10ms, run.shown, i == 0 ? settled : true));
    EXPECT_TRUE(burst.open());
    apply(burst.end(run.shown, launched + 1s));
    EXPECT_FALSE(burst.open());
    return run;
}

std::vector<Ask> Many(Ask ask, int count) {
    return std::vector<Ask>(std::size_t(count), ask);
}

} // namespace

TEST(VisibilityBurst, ABurstActsOnceAtItsStartAndItsLastRequestDecidesAtItsEnd) {
    const Ask T = Ask::Toggle, S = Ask::Show;
    struct Case {
        const char* name;
        bool shown;
        bool settled;
        std::vector<Ask> asks;
        std::vector<bool> changes;
    };
    const Case cases[] = {
        {"one toggle hides a shown window at once", true, true, {T}, {false}},
        {"one toggle shows a hidden window at once", false, true, {T}, {true}},
        {"twenty toggles are one", true, true, Many(T, 20), {false}},
        {"twenty toggles of a hidden window are one", false, true, Many(T, 20), {true}},
        {"a show last brings it back", true, true, {T, T, S}, {false, true}},
        {"a toggle after a show flips it from where the burst found it",
         true,
         true,
         {S, T},
         {false}},
        {"a hidden window shown, then a toggle: shown", false, true, {S, T, T}, {true}},
        {"a show of a shown window changes nothing", true, true, Many(S, 5), {}},
        {"a show of a hidden window shows it at once", false, true, {S, S}, {true}},
        {"a window being mapped is changed only at the end", true, false, Many(T, 3), {false}},
        {"a window being mapped and shown again changes not at all", true, false, {T, S}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisibilityBurst burst;
        EXPECT_EQ(Burst(burst, c.shown, c.settled, c.asks).changes, c.changes);
    }
}

TEST(VisibilityBurst, EachBurstStartsAfreshFromTheWindowAsItFindsIt) {
    VisibilityBurst burst;
    bool shown = true;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const BurstRun run = Burst(burst, shown, true, Many(Ask::Toggle, 10), kT0 + round * 2s);
        EXPECT_EQ(run.shown, !shown);
        shown = run.shown;
    }
    // The window changed by another hand (F6) between bursts: the next burst takes it as it is.
    shown = !shown;
    EXPECT_EQ(Burst(burst, shown, true, {Ask::Toggle}, kT0 + 10s).shown, !shown);
    EXPECT_EQ(burst.end(true, kT0 + 20s), std::nullopt)
        << "an end with no burst open changes nothing";
}

// Twenty starts launched at once reach the board spread over seconds on a loaded machine: those
// that come after the burst's end, launched before it, are the same request; one launched after
// it is a new one.
TEST(VisibilityBurst, AStartLaunchedBeforeItsBurstEndedIsPartOfItHoweverLateItComes) {
    VisibilityBurst burst;
    ASSERT_EQ(burst.arrive(Ask::Toggle, kT0 + 5ms, true, true), std::optional<bool>(false));
    EXPECT_EQ(burst.end(false, kT0 + 3s), std::nullopt);
    struct Case {
        const char* name;
        VisibilityBurst::Clock::duration launched;
        bool acts;
    };
    const Case cases[] = {
        {"launched with the first", 0ms, false},
        {"launched before it", -3s, false},
        {"launched while the burst was open", 2500ms, false},
        {"launched as it ended", 3s, false},
        {"launched after its end", 3001ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisibilityBurst copy = burst;
        EXPECT_EQ(copy.arrive(Ask::Toggle, kT0 + c.launched, false, true).has_value(), c.acts);
        EXPECT_EQ(copy.open(), c.acts);
    }
}
