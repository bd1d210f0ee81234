/*
 * Sums up lists of latencies as nearest-rank percentiles and prints them, or their ratios to a
 * peer's, as one line. Both printing functions deal with empty lists first, because percentile
 * needs at least one value.
 */
#include "bench/common/latencies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

// Sorts its own copy, so the caller's order stays. Of 5 values, p 0.5 gives rank ceil(2.5) = 3,
// the third least; p 0 gives rank 0, which the clamp raises to 1.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void printLatencies(const char* name, int width, const std::vector<double>& l) {
    if (l.empty()) {
        std::printf("%-*s no press heard\n", width, name);
        return;
    }
    std::printf("%-*s %zu presses: p50 %6.1f ms  p90 %6.1f ms  min %6.1f ms  max %6.1f ms\n", width,
                name, l.size(), percentile(l, 0.5), percentile(l, 0.9), percentile(l, 0.0),
                percentile(l, 1.0));
}

void printRatios(const char* name, const char* peer, const std::vector<double>& l,
                 const std::vector<double>& p) {
    if (l.empty() || p.empty()) {
        return;
    }
    std::printf("%s/%s: p50 %.2f  p90 %.2f\n", name, peer, percentile(l, 0.5) / percentile(p, 0.5),
                percentile(l, 0.9) / percentile(p, 0.9));
}

} // namespace bench
