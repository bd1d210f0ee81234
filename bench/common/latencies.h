#pragma once

// The line a latency benchmark prints for one player: presses, median, 90th percentile, least
// and most, in milliseconds.

#include <vector>

namespace bench {

// The value below which a share `p` of the values lie (nearest rank); p 0 gives the least.
double percentile(std::vector<double> values, double p);

// "NAME N presses: p50 … ms  p90 … ms  min … ms  max … ms", the name padded to `width`.
void printLatencies(const char* name, int width, const std::vector<double>& latencies);

} // namespace bench
