#pragma once

// The line a latency benchmark prints for one player: presses, median, 90th percentile, least
// and most, in milliseconds.

#include <vector>

namespace bench {

// The value below which a share `p` of the values lie (nearest rank); p 0 gives the least.
double percentile(std::vector<double> values, double p);

// "NAME N presses: p50 … ms  p90 … ms  min … ms  max … ms", the name padded to `width`.
void printLatencies(const char* name, int width, const std::vector<double>& latencies);

// "NAME/PEER: p50 … p90 …", the ratios of the two medians and of the two 90th percentiles.
void printRatios(const char* name, const char* peer, const std::vector<double>& latencies,
                 const std::vector<double>& peerLatencies);

} // namespace bench
