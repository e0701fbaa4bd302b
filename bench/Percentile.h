#pragma once
// The percentiles the benchmarks report.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace bench {

/// The nearest-rank percentile `p` (0 to 1) of `values`: the smallest value that at least
/// p of them do not exceed (the least for p = 0); 0 when there are none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size()));
    const auto index = rank < 1 ? std::size_t{0} : static_cast<std::size_t>(rank) - 1;
    return values[std::min(index, values.size() - 1)];
}

}  // namespace bench
