// What the draws of a large tree would cost if the memory system kept up, and what it costs not to:
// the draw loop with its targets confined to a narrow band of the total weight, and a chase of
// dependent loads through a block of the host's scratch memory.
//
// Confined draws: variates uniform on [1/2, 1/2 + w), w = 8192 / n, so the targets fall within
// about 8192 elements' worth of the weight. The paths then share their deep nodes, which after
// their first visit sit in the caches, while the descent, the refresh and the tree's depth are
// those of the full-size tree. Their cost per draw is close to the least that a draw at that depth
// costs on this machine; the first visits are still in it, so it bounds that least from above.
#include "bench/bench_timing.h"
#include "bench/bench_weights.h"
#include "bench/timed_draws.h"

#include <benchmark/benchmark.h>
#include <vx/array_api.h>
#include <zelhost/call.h>
#include <zelhost/streams.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace lotpick::bench {
namespace {

constexpr std::uint32_t kConfinedDraws = 5000;
constexpr double kConfinedElements = 8192.0;

void BM_DrawLoopConfined(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::vector<double>& weights = benchWeights(n, Skew::Uniform);
  const double band = std::min(0.5, kConfinedElements / n);
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> out(kConfinedDraws);
  double seconds = 0.0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    std::vector<double> variates(kConfinedDraws);
    for (double& u : variates) {
      u = 0.5 + band * unit(random);
    }
    zel::host::setDefaultStream(zel::host::makeReplayStream(std::move(variates)));
    const std::optional<double> once = timeDrawsInOneCall(weights, n, kConfinedDraws, out);
    if (!once) {
      state.SkipWithError("the call raised an error");
      break;
    }
    state.SetIterationTime(*once);
    seconds += *once;
  }
  zel::host::reseedDefaultStream(0);
  state.counters["ns_per_draw"] =
      seconds * 1e9 / (static_cast<double>(state.iterations()) * kConfinedDraws);
}
BENCHMARK(BM_DrawLoopConfined)
    ->ArgName("n")
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Loads that each wait for the one before, through a random cycle over the 64-byte lines of a
// scratch block of the given MiB, in `chains` independent cycles at once: the latency of one miss
// (chains = 1) and how many misses the core keeps in flight (ns per load falling with chains).
constexpr std::size_t kLineWords = 8;  // 64-byte lines of 8-byte words
constexpr std::size_t kChaseSteps = 2'000'000;

void BM_DependentLoads(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const auto chains = static_cast<std::size_t>(state.range(1));
  const std::size_t lines = bytes / (kLineWords * 8);
  double seconds = 0.0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    double once = 0.0;
    const zel::host::CallOutcome outcome = zel::host::runAsCall([&] {
      auto* block = static_cast<std::uint64_t*>(
          matrix::detail::noninlined::vx_array_api::vxCalloc(lines * kLineWords, 8));
      std::vector<std::uint32_t> order(lines);
      std::iota(order.begin(), order.end(), 0u);
      std::shuffle(order.begin(), order.end(), std::mt19937_64(2));
      for (std::size_t i = 0; i < lines; ++i) {
        block[order[i] * kLineWords] = order[(i + 1) % lines] * kLineWords;
      }
      std::vector<std::uint64_t> at(chains);
      for (std::size_t c = 0; c < chains; ++c) {
        at[c] = order[c * (lines / chains)] * kLineWords;
      }
      once = secondsOf([&] {
        for (std::size_t step = 0; step < kChaseSteps; ++step) {
          for (std::uint64_t& a : at) {
            a = block[a];
          }
        }
      });
      benchmark::DoNotOptimize(at.data());
    });
    if (outcome.error) {
      state.SkipWithError("the call raised an error");
      break;
    }
    state.SetIterationTime(once);
    seconds += once;
  }
  state.counters["ns_per_load"] =
      seconds * 1e9 /
      (static_cast<double>(state.iterations()) * static_cast<double>(kChaseSteps * chains));
}
BENCHMARK(BM_DependentLoads)
    ->ArgNames({"MiB", "chains"})
    ->Args({2, 1})
    ->Args({8, 1})
    ->Args({16, 1})
    ->Args({320, 1})
    ->Args({320, 8})
    ->Args({320, 16})
    ->Args({320, 32})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lotpick::bench
