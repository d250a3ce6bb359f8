// Summary figures over a benchmark's rounds.
#pragma once

#include <algorithm>
#include <vector>

namespace talvex::bench {

// The value in the middle after sorting; for an even count the higher of the two middle ones, so the
// figure is always a value some round measured. `values` must not be empty.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace talvex::bench
