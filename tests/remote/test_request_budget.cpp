/*
 * Drives RequestBudget with made-up millisecond times handed to take, so nothing sleeps and the
 * counts do not depend on the machine's speed.
 */
#include "remote/request_budget.h"

#include <gtest/gtest.h>

namespace {

TEST(RequestBudget, AnswersABurstThenTheRateAndShedsTheRest) {
    // 200 requests a second is one every 5 ms; the bucket holds 10.
    RequestBudget budget(200, 10);
    int answered = 0;
    for (int i = 0; i < 50; ++i)
        answered += budget.take(1000);
    EXPECT_EQ(answered, 10) << "a burst at one moment takes the bucket and no more";
    EXPECT_FALSE(budget.take(1004)) << "0.8 of a request refilled in 4 ms";
    EXPECT_TRUE(budget.take(1005));
    // One request every 5 ms is the rate: all answered for a minute.
    answered = 0;
    for (std::int64_t t = 1010; t < 61010; t += 5)
        answered += budget.take(t);
    EXPECT_EQ(answered, 12000);
    // Twice the rate: half shed.
    answered = 0;
    // The idle gap before 70000 fills the bucket to 10; ten seconds at 200 a second add 2000, out
    // of 5000 asked.
    for (std::int64_t t = 70000; t < 80000; t += 2)
        answered += budget.take(t) ? 1 : 0;
    EXPECT_NEAR(answered, 2000 + 10, 2);
}

TEST(RequestBudget, AClockThatStandsStillOrGoesBackGivesNothingMore) {
    RequestBudget budget(1000, 2);
    EXPECT_TRUE(budget.take(500));
    EXPECT_TRUE(budget.take(500));
    EXPECT_FALSE(budget.take(400));
    EXPECT_FALSE(budget.take(500));
    EXPECT_TRUE(budget.take(501));
}

} // namespace
