/*
 * Starts detached threads and learns of their work only through the shared Arrivals object, since
 * such threads cannot be joined. Each routine appends its argument under the mutex and signals;
 * the test waits for the expected number and takes the list away. The gate holds a routine back
 * until the test opens it.
 */
#include "platform/thread_start.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the started routines report. Never destroyed: a detached thread may still be on its way
// out when the test ends.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::intptr_t> arguments;
    // Read and written under the mutex. Once open it stays open for the rest of the process.
    bool gateOpen = false;
};
Arrivals& arrivals = *new Arrivals;

void record(std::intptr_t argument) {
    std::lock_guard lock(arrivals.mutex);
    arrivals.arguments.push_back(argument);
    arrivals.changed.notify_all();
}

void waitAtGateThenRecord(std::intptr_t argument) {
    std::unique_lock lock(arrivals.mutex);
    // The wait releases the mutex while the gate is closed, so the test can lock it to look and to
    // open the gate.
    arrivals.changed.wait(lock, [] { return arrivals.gateOpen; });
    arrivals.arguments.push_back(argument);
    arrivals.changed.notify_all();
}

std::vector<std::intptr_t> waitForArrivals(std::size_t count) {
    std::unique_lock lock(arrivals.mutex);
    // After ten seconds it goes on with what has come, so a lost thread fails the comparison
    // instead of hanging the test.
    arrivals.changed.wait_for(lock, 10s, [&] { return arrivals.arguments.size() >= count; });
    std::vector<std::intptr_t> arguments = std::move(arrivals.arguments);
    // A moved-from vector has no promised content; clearing it makes the next test start from
    // none.
    arrivals.arguments.clear();
    return arguments;
}

TEST(StartDetachedThread, EachRoutineGetsItsOwnArgument) {
    // The extremes would show an argument narrowed on its way. With the 59 below, 64 different
    // values are sent, so one thread receiving another's argument shows as a duplicate and a gap.
    std::vector<std::intptr_t> sent = {1000001, 0, -1, INTPTR_MAX, INTPTR_MIN};
    for (std::intptr_t i = 0; i < 59; ++i) {
        sent.push_back(2000000 + i);
    }
    for (std::intptr_t argument : sent) {
        ASSERT_TRUE(startDetachedThread(record, argument));
    }
    std::vector<std::intptr_t> received = waitForArrivals(sent.size());
    // Threads arrive in any order, so both lists are sorted before they are compared.
    std::sort(sent.begin(), sent.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, sent);
}

TEST(StartDetachedThread, TheCallerDoesNotWaitForTheRoutine) {
    // The routine cannot finish before the gate opens, and only this thread opens it.
    ASSERT_TRUE(startDetachedThread(waitAtGateThenRecord, 7));
    {
        std::lock_guard lock(arrivals.mutex);
        EXPECT_TRUE(arrivals.arguments.empty());
        arrivals.gateOpen = true;
        arrivals.changed.notify_all();
    }
    EXPECT_EQ(waitForArrivals(1), std::vector<std::intptr_t>{7});
}

TEST(StartDetachedThread, ANullRoutineIsRefused) {
    EXPECT_FALSE(startDetachedThread(nullptr, 1000001));
}

} // namespace
