#include "hotkeys/visibility_toggle_burst.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Ask = VisibilityBurst::Ask;

// The window's visibility after each change a burst makes, starting from `shown`.
struct BurstRun {
    std::vector<bool> changes; // what the window was set to, in order
    bool shown;
};

// Feeds `asks` as one burst to a window `shown` or not and `settled` or not when it begins; the
// window is settled when the burst ends.
BurstRun Burst(VisibilityBurst& burst, bool shown, bool settled, const std::vector<Ask>& asks) {
    BurstRun run{{}, shown};
    const auto apply = [&](std::optional<bool> change) {
        if (!change)
            return;
        EXPECT_NE(*change, run.shown) << "a change to the state the window is in";
        run.changes.push_back(*change);
        run.shown = *change;
    };
    for (std::size_t i = 0; i < asks.size(); ++i)
        apply(burst.arrive(asks[i], run.shown, i == 0 ? settled : true));
    EXPECT_TRUE(burst.open());
    apply(burst.end(run.shown));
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
        const BurstRun run = Burst(burst, shown, true, Many(Ask::Toggle, 10));
        EXPECT_EQ(run.shown, !shown);
        shown = run.shown;
    }
    // The window changed by another hand (F6) between bursts: the next burst takes it as it is.
    shown = !shown;
    EXPECT_EQ(Burst(burst, shown, true, {Ask::Toggle}).shown, !shown);
    EXPECT_EQ(burst.end(true), std::nullopt) << "an end with no burst open changes nothing";
}
