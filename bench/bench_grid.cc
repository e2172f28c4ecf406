/*
 * Crosses sizes, draw counts and skews into cells, registers them as benchmark arguments, and
 * turns a run's arguments back into its cell.
 */
#include "bench/bench_grid.h"

namespace lotpick::bench {
namespace {

constexpr std::uint32_t kSizes[] = {10'000, 1'000'000, 10'000'000};
constexpr Skew kSkews[] = {Skew::Uniform, Skew::LogNormal};

}  // namespace

std::vector<Cell> sampleGrid() {
  std::vector<Cell> cells;
  for (Skew skew : kSkews) {
    for (std::uint32_t n : kSizes) {
      // Sizes below 200 would repeat k = 1: n = 150 gives n / 100 = 1, and sizeGrid would then
      // register that size twice.
      for (std::uint32_t k : {1u, n / 100, n / 10, n}) {
        cells.push_back({n, k, skew});
      }
    }
  }
  return cells;
}

void addCell(benchmark::internal::Benchmark* b, const Cell& cell) {
  b->ArgNames({"n", "k", "lognormal"});
  b->Args({cell.n, cell.k, static_cast<std::int64_t>(cell.skew)});
}

void sizeAndSampleGrid(benchmark::internal::Benchmark* b) {
  for (const Cell& cell : sampleGrid()) {
    addCell(b, cell);
  }
}

void sizeGrid(benchmark::internal::Benchmark* b) {
  for (const Cell& cell : sampleGrid()) {
    if (cell.k == 1) {
      addCell(b, cell);
    }
  }
}

Cell cellOf(const benchmark::State& state) {
  // Positions must match the Args order in addCell, so the run needs all three arguments.
  return {static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)),
          static_cast<Skew>(state.range(2))};
}

}  // namespace lotpick::bench
