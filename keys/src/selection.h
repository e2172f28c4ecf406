// Selection: the k candidates of smallest key among a span of weights, on the calling task
// arena's threads.
#pragma once

#include <lotpick/keys.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lotpick::keys {

struct Smallest {
  std::vector<Candidate> candidates;
  std::uint64_t positives = 0;  // the weights above 0
};

// The min(k, positive weights) smallest candidates of the weights (numbered from `offset`), in
// increasing order, and the count of positive weights. Raises NegativeWeight for a negative
// weight, then BinaryTreeAlgorithmFailed for a NaN one, whatever k (zero included). The keys are
// filtered from the first block on by a bound, `startBound` or, by default, one sampled from the
// weights (sampledBound); when fewer than k keys lie below it, the call starts again without a
// bound. The result never depends on the bound, only the time.
Smallest smallest(std::span<const double> weights, std::uint64_t offset, std::uint64_t k,
                  std::uint64_t seed, InterruptFlag interrupt,
                  std::optional<std::uint64_t> startBound = std::nullopt);

// Every candidate of the weights (numbered from `offset`) whose key lies in [from, atMost], in
// increasing order; the count of those of key below `from`; the count of positive weights. Raises
// NegativeWeight for a negative weight, then BinaryTreeAlgorithmFailed for a NaN one.
KeysBetween between(std::span<const double> weights, std::uint64_t offset, std::uint64_t from,
                    std::uint64_t atMost, std::uint64_t seed, InterruptFlag interrupt);

// Writes the row of out.size() = k elements of the weights, after refusing them as
// refuseWeights (weight_check.h) does: NegativeWeight, PosWeights for fewer than k positive
// ones, then NaN's BinaryTreeAlgorithmFailed. Raises PosWeights too when selection finds fewer
// than k candidates although k were counted: the caller's buffer changed meanwhile, and a short
// row must not pass for a sample.
void drawRow(std::span<const double> weights, std::uint64_t seed, std::span<std::int64_t> out,
             InterruptFlag interrupt, std::optional<std::uint64_t> startBound = std::nullopt);

}  // namespace lotpick::keys
