#pragma once

#include <optional>

// What the system tells of a running process by its number: its state ('R', 'S', 'T' for
// stopped, ...) and when it was started, in clock ticks since boot (the pair of number and start
// tells a process from a later one that took its number). Nothing when no such process runs or the
// system does not say. Linux only.
struct ProcessStat {
    char state = 0;
    unsigned long long startTicks = 0;
};

std::optional<ProcessStat> readProcessStat(long pid);
