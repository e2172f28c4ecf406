// The benchmark binary's entry: a long-lived host has made calls before the ones that matter, so
// its allocator has settled. The first call of a process instead gets its scratch straight from
// the kernel, page faults and all, and whichever benchmark ran first would pay for that, several
// times the build at n = 10^4 (bench/results/2026-12-22.md). One untimed build at every size
// settles the allocator before anything is measured; the cost of a cold first call shows in
// `lotpick --time` as the gap between its minimum and its first call.
#include "bench/bench_grid.h"
#include "bench/bench_weights.h"
#include "module/sampling/weight_tree.h"

#include <benchmark/benchmark.h>
#include <zelhost/call.h>

#include <vector>

namespace {

void settleAllocator() {
  for (const lotpick::bench::Cell& cell : lotpick::bench::sampleGrid()) {
    if (cell.k != 1) continue;
    const std::vector<double>& weights = lotpick::bench::benchWeights(cell.n, cell.skew);
    zel::host::runAsCall([&] { lotpick::buildWeightTree(weights.data(), cell.n, 1); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  settleAllocator();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
