/*
 * Takes in call times one by one, keeping their count, their minimum and a bounded set of them,
 * from which the report computes its median.
 */
#include "cli/call_times.h"

#include <algorithm>
#include <cstdio>

namespace lotpick::cli {
namespace {

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace

void CallTimes::add(double seconds) {
  // The first time is taken as it is: min_ starts at 0, which std::min would otherwise keep for
  // good.
  min_ = count_ == 0 ? seconds : std::min(min_, seconds);
  ++count_;
  if (kept_.size() < kKept) {
    kept_.push_back(seconds);
    return;
  }
  // Reservoir sampling: the count_-th time replaces a kept one with probability kKept / count_.
  // (The modulo's bias is negligible: count_ is far below 2^64.)
  const std::uint64_t slot = splitmix64(state_) % count_;
  // count_ already includes this time, so at the 200000th call slot lies in 0 to 199999, and half
  // of those values replace a kept time.
  if (slot < kKept) {
    kept_[slot] = seconds;
  }
}

std::string CallTimes::report() const {
  if (count_ == 0) {
    return "";
  }
  std::vector<double> sorted = kept_;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  // For the times 1, 2, 4 and 9, n is 4 and the median is (2 + 4) / 2 = 3.
  const double median = (n % 2) != 0u ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  char line[160];
  const int used = std::snprintf(line, sizeof line, "time: median %.3g s, min %.3g s, %zu %s",
                                 median, min_, count_, count_ == 1 ? "call" : "calls");
  std::string report(line, static_cast<std::size_t>(used));
  if (count_ > kKept) {
    report += " (the median of a uniform sample of " + std::to_string(kKept) + ")";
  }
  return report + "\n";
}

}  // namespace lotpick::cli
