/*
 * Feeds timed reports from two roads into a gate and compares the sequence of admitted and dropped
 * ones with the expected letters. A repeat on the same road is a new press even after 120 ms,
 * while the other road's report is dropped as an echo at 390 ms and admitted at 400 ms.
 */
#include "hotkeys/one_press_gate.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Road = OnePressGate::Road;
using std::chrono::milliseconds;

struct Report {
    Road road;
    int atMs;
};

TEST(OnePressGate, OnePressReportedByBothRoadsTogglesOnce) {
    constexpr Road P = Road::KeyPoller;
    constexpr Road S = Road::ShortcutService;
    struct Case {
        const char* name;
        std::vector<Report> reports;
        std::string toggles; // one letter per report: t toggles, - dropped
    };
    const Case cases[] = {
        {"the poller alone, pressed quickly twice", {{P, 0}, {P, 120}}, "tt"},
        {"the service alone, pressed quickly twice", {{S, 0}, {S, 120}}, "tt"},
        {"one press, poller first", {{P, 0}, {S, 30}}, "t-"},
        {"one press, service first", {{S, 0}, {P, 30}}, "t-"},
        {"two presses, both roads each", {{P, 0}, {S, 30}, {P, 200}, {S, 230}}, "t-t-"},
        {"two presses, the roads in turn first", {{P, 0}, {S, 30}, {S, 200}, {P, 230}}, "t-t-"},
        {"the second press seen by the service only", {{P, 0}, {S, 30}, {S, 150}}, "t-t"},
        {"the other road long after", {{P, 0}, {S, 400}}, "tt"},
        {"the service's report late under load", {{P, 0}, {S, 390}}, "t-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new gate for each case, so no earlier press can swallow its first report.
        OnePressGate gate;
        // An hour past the epoch keeps a report at 0 ms apart from a default time_point.
        const auto start = OnePressGate::Clock::time_point{} + std::chrono::hours(1);
        std::string toggles;
        for (const Report& report : c.reports)
            toggles += gate.admit(report.road, start + milliseconds(report.atMs)) ? 't' : '-';
        EXPECT_EQ(toggles, c.toggles);
    }
}

} // namespace
