// Samples of chunks' keys, and the bound that they give over all the chunks together.
#include "element_key.h"
#include "kernels.h"
#include "key_bound.h"

#include <lotpick/keys.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace lotpick::keys {

KeySample sampleKeys(std::span<const double> chunk, std::uint64_t offset, std::uint64_t seed,
                     std::uint64_t every) {
  const std::uint64_t n = chunk.size();
  KeySample sample;
  sample.elements = n;
  const std::uint64_t wanted =
      std::max(kLeastSample, (n + every - 1) / std::max<std::uint64_t>(every, 1));
  const std::uint64_t sampled = std::min(n, wanted);
  if (sampled == 0) {
    return sample;
  }
  const std::uint64_t runs = (sampled + kSampleRun - 1) / kSampleRun;
  const std::uint64_t run = sampled / runs;  // runs * run <= sampled <= n: the runs never overlap
  const BlockKernel kernel = blockKernel();
  const KeyBound everyKey = keyBoundOf(kNeverKey);
  std::array<Candidate, kSampleRun> found{};
  static_assert(kSampleRun <= kBlockElements, "a run is one kernel block");
  WeightTally tally;  // a sample refuses nothing: the pass that follows counts every weight
  sample.keys.reserve(runs * run);
  for (std::uint64_t r = 0; r < runs; ++r) {
    const std::uint64_t first = r * (n / runs);
    const std::uint64_t kept =
        kernel(chunk.data() + first, run, offset + first, seed, everyKey, found.data(), tally);
    for (std::uint64_t j = 0; j < kept; ++j) {
      sample.keys.push_back(found[j].key);
    }
  }
  sample.sampled = runs * run;
  return sample;
}

namespace {

// The bound of one target over the sampled keys in increasing order, each with the elements it
// stands for.
std::uint64_t boundOf(std::span<const std::pair<std::uint64_t, double>> keyed, std::uint64_t target,
                      bool exact, double widest) {
  if (target == 0) {
    return 0;
  }
  // The estimated count at or below a key is a sum of binomial counts, each sampled key standing
  // for at most `widest` elements: its variance is at most widest * target near the target.
  const auto wanted = static_cast<double>(target);
  const double needed = exact ? wanted : wanted + 4 * std::sqrt(wanted * widest) + 16 * widest;
  double count = 0.0;
  for (const auto& [key, standsFor] : keyed) {
    count += standsFor;
    if (count >= needed) {
      return key;
    }
  }
  return kNeverKey;
}

}  // namespace

std::vector<std::uint64_t> boundsOfSamples(std::span<const KeySample> samples,
                                           std::span<const std::uint64_t> targets) {
  std::vector<std::pair<std::uint64_t, double>> keyed;
  double widest = 1.0;
  bool exact = true;
  for (const KeySample& sample : samples) {
    if (sample.sampled == 0) {
      exact = exact && sample.elements == 0;
      continue;
    }
    const double standsFor =
        static_cast<double>(sample.elements) / static_cast<double>(sample.sampled);
    exact = exact && sample.sampled == sample.elements;
    widest = std::max(widest, standsFor);
    for (const std::uint64_t key : sample.keys) {
      keyed.emplace_back(key, standsFor);
    }
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::uint64_t> bounds;
  for (const std::uint64_t target : targets) {
    bounds.push_back(boundOf(keyed, target, exact, widest));
  }
  return bounds;
}

}  // namespace lotpick::keys
