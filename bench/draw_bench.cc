// The draw loop alone: k draws on a freshly built tree with the host's default stream. The build
// runs inside the same call (the tree lives in the call's scratch) but is not timed.
#include "bench/bench_grid.h"
#include "bench/timed_draws.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace lotpick::bench {
namespace {

// Each iteration pays an untimed build of n weights for k timed draws, so the library's own choice
// of iterations (driven by the timed part alone) would rebuild millions of times for k = 1. A cell
// runs instead for about this many draws, and at most this many built weights.
constexpr std::uint64_t kDrawsPerCell = 2'000'000;
constexpr std::uint64_t kBuiltWeightsPerCell = 100'000'000;

benchmark::IterationCount drawIterations(const Cell& cell) {
  const std::uint64_t byDraws = kDrawsPerCell / cell.k;
  const std::uint64_t byBuilds = kBuiltWeightsPerCell / cell.n;
  return static_cast<benchmark::IterationCount>(
      std::max<std::uint64_t>(1, std::min(byDraws, byBuilds)));
}

void BM_DrawLoop(benchmark::State& state) {
  const Cell cell = cellOf(state);
  const std::vector<double>& weights = benchWeights(cell.n, cell.skew);
  std::vector<double> out(cell.k);
  double seconds = 0.0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    const std::optional<double> once = timeDrawsInOneCall(weights, cell.n, cell.k, out);
    if (!once) {
      state.SkipWithError("the call raised an error");
      return;
    }
    state.SetIterationTime(*once);
    seconds += *once;
  }
  state.counters["ns_per_draw"] =
      seconds * 1e9 / (static_cast<double>(state.iterations()) * cell.k);
}

const bool kRegistered = [] {
  for (const Cell& cell : sampleGrid()) {
    auto* b = benchmark::RegisterBenchmark("BM_DrawLoop", BM_DrawLoop);
    addCell(b, cell);
    b->Iterations(drawIterations(cell))->UseManualTime()->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
}  // namespace lotpick::bench
