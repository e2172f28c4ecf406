// The keys method's call broken into its stages, on one thread, so that the next person sees where
// a call's time goes. Per element of n = 10^7 weights (uniform on (0, 1), or log-normal, σ = 1),
// for each block kernel the machine has (`kernel:0` scalar, then AVX2, AVX-512 where present):
//
// - `BM_KeysGenerator`: the block kernel with a bound that passes over every element: Philox,
//   1 - U, the product and the comparison (the filter's cost for an element it passes over).
// - `BM_KeysEveryKey`: the block kernel with no bound: Philox, the log, the division and the key
//   for every element; less the generator, the cost of an exact key.
// - `BM_KeysTenth`: the block kernel with the sampled bound of k = n/10: a little over a tenth of
//   the elements get an exact key, most vectors of lanes pass in part.
// - `BM_KeysLog`: the exponentials alone, from given bits.
// - `BM_KeysBound`: the sampled bound (16384 keys, one at a time, and their sort).
// - `BM_KeysSort`: the bucket sort of n candidates in element order into their element numbers
//   (k = n's selection).
// - `BM_KeysCall`: the whole call for k = 1, n/100, n/10 and n (`k_share` is n/k).
// - `BM_KeysThreads`: the whole call at n = 10^8 (uniform) on 1, 4 and every thread (`threads:0`),
//   for the same k, to show how it scales.
#include "bucket_sort.h"
#include "kernels.h"
#include "key_bound.h"

#include <benchmark/benchmark.h>
#include <lotpick/keys.h>
#include <oneapi/tbb/task_arena.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace lotpick::bench {
namespace {

constexpr std::uint64_t kN = 10'000'000;
constexpr std::uint64_t kLargeN = 100'000'000;

// The first k places of one row for every benchmark, written once: a repetition's fresh row would
// make its first call pay for the first touch of its pages, which costs this kind of machine as
// much as the call and differently from one run to the next, and the calls are timed warm.
std::span<std::int64_t> warmRow(std::uint64_t k) {
  static std::vector<std::int64_t> row(kLargeN, 0);
  return {row.data(), k};
}

const std::vector<double>& keysWeights(bool lognormal) {
  static const auto make = [](bool logNormal) {
    std::mt19937_64 random(1);
    std::lognormal_distribution<double> spread(0.0, 1.0);
    std::vector<double> w(kN);
    for (double& x : w) {
      x = logNormal ? spread(random) : static_cast<double>((random() >> 11) | 1) * 0x1p-53;
    }
    return w;
  };
  static const std::vector<double> uniform = make(false);
  static const std::vector<double> logNormal = make(true);
  return lognormal ? logNormal : uniform;
}

void perElement(benchmark::State& state) {
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(kN) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The kernel over all n weights in blocks, with the bound that a call for k takes (none for k =
// n); for k = 0, one that passes over every element.
void kernelPass(benchmark::State& state, std::uint64_t k) {
  const auto kernels = keys::allKernels();
  const auto which = static_cast<std::size_t>(state.range(0));
  if (which >= kernels.size() || !kernels[which].supported) {
    state.SkipWithError("no such kernel on this machine");
    return;
  }
  const keys::BlockKernel kernel = kernels[which].keys;
  const std::vector<double>& w = keysWeights(state.range(1) != 0);
  const keys::KeyBound bound = keys::keyBoundOf(k == 0 ? 0 : keys::sampledBound(w, 0, k, 1));
  std::vector<keys::Candidate> out(keys::kBlockElements);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    std::uint64_t kept = 0;
    keys::WeightTally tally;
    for (std::uint64_t first = 0; first < kN; first += keys::kBlockElements) {
      const std::uint64_t count = std::min(keys::kBlockElements, kN - first);
      kept += kernel(w.data() + first, count, first, 1, bound, out.data(), tally);
    }
    benchmark::DoNotOptimize(kept);
    benchmark::DoNotOptimize(tally);
  }
  state.SetLabel(kernels[which].name);
  perElement(state);
}

void BM_KeysGenerator(benchmark::State& state) { kernelPass(state, 0); }
void BM_KeysEveryKey(benchmark::State& state) { kernelPass(state, kN); }
void BM_KeysTenth(benchmark::State& state) { kernelPass(state, kN / 10); }

void BM_KeysLog(benchmark::State& state) {
  const auto kernels = keys::allKernels();
  const auto which = static_cast<std::size_t>(state.range(0));
  if (which >= kernels.size() || !kernels[which].supported) {
    state.SkipWithError("no such kernel on this machine");
    return;
  }
  std::mt19937_64 random(2);
  std::vector<std::uint64_t> u(keys::kBlockElements);
  for (std::uint64_t& x : u) {
    x = random() >> 12;
  }
  std::vector<double> e(u.size());
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    for (std::uint64_t first = 0; first < kN; first += keys::kBlockElements) {
      kernels[which].exponentials(u.data(), u.size(), e.data());
      benchmark::DoNotOptimize(e.data());
    }
  }
  state.SetLabel(kernels[which].name);
  perElement(state);
}

void BM_KeysBound(benchmark::State& state) {
  const std::vector<double>& w = keysWeights(false);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    benchmark::DoNotOptimize(keys::sampledBound(w, 0, kN / 10, 1));
  }
  perElement(state);
}

void BM_KeysSort(benchmark::State& state) {
  const std::vector<double>& w = keysWeights(state.range(0) != 0);
  std::vector<keys::Candidate> all(kN);
  for (std::uint64_t i = 0; i < kN; ++i) {
    all[i] = {keys::elementKey(w[i], i, 1), i};
  }
  const std::span<const keys::Candidate> parts[] = {all};
  const std::span<std::int64_t> row = warmRow(kN);
  tbb::task_arena alone(1);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    alone.execute([&] { keys::sortSmallest(parts, kN, {.indices = row.data()}); });
    benchmark::DoNotOptimize(row.data());
  }
  perElement(state);
}

void BM_KeysCall(benchmark::State& state) {
  const std::vector<double>& w = keysWeights(state.range(1) != 0);
  const std::uint64_t k = kN / static_cast<std::uint64_t>(state.range(0));
  const std::span<std::int64_t> row = warmRow(k);
  std::uint64_t seed = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    keys::sampleByKeys(w, ++seed, 1, row);
    benchmark::DoNotOptimize(row.data());
  }
  perElement(state);
}

void BM_KeysThreads(benchmark::State& state) {
  static const std::vector<double> w = [] {
    std::mt19937_64 random(1);
    std::vector<double> uniform(kLargeN);
    for (double& x : uniform) {
      x = static_cast<double>((random() >> 11) | 1) * 0x1p-53;
    }
    return uniform;
  }();
  const auto threads = static_cast<unsigned>(state.range(0));
  const std::uint64_t k = kLargeN / static_cast<std::uint64_t>(state.range(1));
  const std::span<std::int64_t> row = warmRow(k);
  std::uint64_t seed = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): one per iteration
    keys::sampleByKeys(w, ++seed, threads, row);
    benchmark::DoNotOptimize(row.data());
  }
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(kLargeN) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// kernel (0 scalar, 1 and 2 the vector ones the machine has), lognormal (0 or 1).
BENCHMARK(BM_KeysGenerator)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"kernel", "lognormal"});
BENCHMARK(BM_KeysEveryKey)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"kernel", "lognormal"});
BENCHMARK(BM_KeysTenth)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"kernel", "lognormal"});
BENCHMARK(BM_KeysLog)->Arg(0)->Arg(1)->Arg(2)->ArgName("kernel");
BENCHMARK(BM_KeysBound);
BENCHMARK(BM_KeysSort)->Arg(0)->Arg(1)->ArgName("lognormal")->Iterations(3);
BENCHMARK(BM_KeysCall)->ArgsProduct({{kN, 100, 10, 1}, {0, 1}})->ArgNames({"k_share", "lognormal"});
BENCHMARK(BM_KeysThreads)
    ->ArgsProduct({{1, 4, 0}, {static_cast<std::int64_t>(kLargeN), 100, 10, 1}})
    ->ArgNames({"threads", "k_share"})
    ->UseRealTime();

}  // namespace
}  // namespace lotpick::bench
