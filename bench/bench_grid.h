// The grid of sizes that the benchmarks run over, and how a run reads its place in it.
#pragma once

#include "bench/bench_weights.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace lotpick::bench {

struct Cell {
  std::uint32_t n;
  std::uint32_t k;
  Skew skew;
};

// n in {10^4, 10^6, 10^7} times k in {1, n/100, n/10, n} times both skews.
std::vector<Cell> sampleGrid();

// Gives a benchmark one run per cell, with the arguments n, k and the skew, in this order.
void addCell(benchmark::internal::Benchmark* b, const Cell& cell);
void sizeAndSampleGrid(benchmark::internal::Benchmark* b);
// The same n and skews with k = 1, for what does not depend on k.
void sizeGrid(benchmark::internal::Benchmark* b);

Cell cellOf(const benchmark::State& state);

}  // namespace lotpick::bench
