// The tree build against a streaming reference: one pass that reads the n weights and writes the
// same 2 * (2n - 1) doubles from the same call-scoped allocator. The reference is the floor that
// memory bandwidth and the allocator set, so the ratio of the two says how much of the build is
// arithmetic and access pattern rather than traffic the tree cannot avoid.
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

// Writes what a tree of n leaves writes, in one sequential pass: leaf i's two slots and, for every
// weight but the last, one internal node's two slots. Reads each weight once.
void streamReference(const double* weights, std::uint32_t n) {
  const std::size_t nodes = 2 * std::size_t{n} - 1;
  auto* pivot = static_cast<double*>(vxCalloc(nodes, sizeof(double)));
  auto* subtotal = static_cast<double*>(vxCalloc(nodes, sizeof(double)));
  const std::size_t firstLeaf = std::size_t{n} - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weights[i];
    subtotal[firstLeaf + i] = w;
    pivot[firstLeaf + i] = -static_cast<double>(i + 1);
    if (i < firstLeaf) {
      subtotal[i] = w;
      pivot[i] = w;
    }
  }
  benchmark::DoNotOptimize(pivot);
  benchmark::DoNotOptimize(subtotal);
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
