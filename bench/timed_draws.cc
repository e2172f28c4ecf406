/*
 * One lambda handed to the host builds the tree, then times the draws into a captured local that
 * outlives the call.
 */
#include "bench/timed_draws.h"

#include "bench/bench_timing.h"
#include "module/random/uniform_source.h"
#include "module/sampling/draw_loop.h"
#include "module/sampling/weight_tree.h"

#include <benchmark/benchmark.h>
#include <zelhost/call.h>

namespace lotpick::bench {

std::optional<double> timeDrawsInOneCall(const std::vector<double>& weights, std::uint32_t n,
                                         std::uint32_t k, std::vector<double>& out) {
  double seconds = 0.0;
  const zel::host::CallOutcome outcome = zel::host::runAsCall([&] {
    WeightTree tree = buildWeightTree(weights.data(), n, k);
    UniformSource source;  // the default stream
    seconds = secondsOf([&] { drawSample(tree, k, out.data(), source); });
  });
  // After an error, seconds may still hold its initial 0.0, which would read as a real time.
  if (outcome.error) {
    return std::nullopt;
  }
  benchmark::DoNotOptimize(out.data());
  return seconds;
}

}  // namespace lotpick::bench
