#pragma once

#include <sys/types.h>

// `count` processes that spin for as long as this lives (scripts/busy-loops.sh, the benchmarks'
// load too), ended by PID.
class BusyLoops {
public:
    explicit BusyLoops(int count);
    ~BusyLoops();
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    pid_t pid_ = -1;
};
