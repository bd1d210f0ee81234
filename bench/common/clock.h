#pragma once

// The monotonic clock the benchmarks stamp presses and monitor reads with, and a sleep in
// milliseconds.

#include <chrono>
#include <thread>
#include <time.h>

namespace bench {

inline long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
inline long long nowUs() {
    return nowNs() / 1000;
}
inline double nowMs() {
    return static_cast<double>(nowNs()) / 1e6;
}

inline void sleepMs(double ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

} // namespace bench
