// Wall-clock timing of one piece of a benchmark iteration, for benchmarks that report manual time.
#pragma once

#include <chrono>

namespace lotpick::bench {

// Runs fn once and returns the seconds it took.
template <typename Fn>
double secondsOf(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(stop - start).count();
}

}  // namespace lotpick::bench
