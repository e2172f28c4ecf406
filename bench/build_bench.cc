// The tree build against a streaming reference: one pass that reads the n weights and writes the
// same 2n - 1 doubles as the build, in blocks from the same call-scoped allocator. The reference is
// the floor that memory bandwidth and the allocator set, so the ratio of the two says how much of
// the build is arithmetic and access pattern rather than traffic the tree cannot avoid.
#include "bench/bench_grid.h"
#include "bench/bench_timing.h"
#include "module/host/host_arrays.h"
#include "module/sampling/weight_tree.h"

#include <benchmark/benchmark.h>
#include <zelhost/call.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lotpick::bench {
namespace {

// Asks for the tree's two blocks of 2n - 1 doubles and writes what the build writes into the
// first, in one sequential pass. Reads each weight once; the second block stays untouched, as the
// build leaves it.
void streamReference(const double* weights, std::uint32_t n) {
  const std::size_t nodes = 2 * std::size_t{n} - 1;
  auto* totals = static_cast<double*>(vxCalloc(nodes, sizeof(double)));
  benchmark::DoNotOptimize(vxCalloc(nodes, sizeof(double)));
  // Slots n - 2 .. 2n - 3 from the weights, 0 .. n - 3 beside them, and the last slot once: each
  // of the 2n - 1 slots is written once.
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weights[i];
    totals[n - 2 + i] = w;
    if (i + 2 < n) {
      totals[i] = w;
    }
  }
  totals[nodes - 1] = weights[0];
  benchmark::DoNotOptimize(totals);
  benchmark::ClobberMemory();
}

// Times one call-like run of body per iteration, allocation and reclaim of scratch included.
template <typename Body>
void timeCalls(benchmark::State& state, Body body) {
  const std::uint32_t n = cellOf(state).n;
  double seconds = 0.0;
  for (auto _ : state) {
    zel::host::CallOutcome outcome;
    const double once = secondsOf([&] { outcome = zel::host::runAsCall(body); });
    if (outcome.error) {
      state.SkipWithError("the call raised an error");
      return;
    }
    state.SetIterationTime(once);
    seconds += once;
  }
  state.counters["ns_per_weight"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * n);
}

void BM_TreeBuild(benchmark::State& state) {
  const Cell cell = cellOf(state);
  const std::vector<double>& weights = benchWeights(cell.n, cell.skew);
  timeCalls(state, [&] {
    WeightTree tree = buildWeightTree(weights.data(), cell.n, cell.k);
    benchmark::DoNotOptimize(tree);
  });
}

void BM_StreamReference(benchmark::State& state) {
  const Cell cell = cellOf(state);
  const std::vector<double>& weights = benchWeights(cell.n, cell.skew);
  timeCalls(state, [&] { streamReference(weights.data(), cell.n); });
}

BENCHMARK(BM_TreeBuild)->Apply(sizeGrid)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamReference)->Apply(sizeGrid)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lotpick::bench
