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
  min_ = count_ == 0 ? seconds : std::min(min_, seconds);
  ++count_;
  if (kept_.size() < kKept) {
    kept_.push_back(seconds);
    return;
  }
  // Reservoir sampling: the count_-th time replaces a kept one with probability kKept / count_.
  // (The modulo's bias is below 2^-40 for any count that a run can reach.)
  const std::uint64_t slot = splitmix64(state_) % count_;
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
  const double median = (n % 2) != 0u ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  char line[160];
  std::snprintf(line, sizeof line, "time: median %.3g s, min %.3g s, %zu %s%s\n", median, min_,
                count_, count_ == 1 ? "call" : "calls",
                count_ > kKept ? " (the median of a uniform sample of 100000)" : "");
  return line;
}

}  // namespace lotpick::cli
