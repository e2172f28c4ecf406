// The keys method's public interface: weighted sampling without replacement by exponential keys.
//
// Element i (0-based) of weight w_i gets the key E_i / w_i, where E_i ~ Exp(1) comes from a
// counter-based generator keyed by the seed with i as the counter (element_key.h says how, bit for
// bit). The sample is the k elements of smallest key in increasing key order, ties broken by the
// element number: that order has the distribution of drawing one element after another with
// probability proportional to weight among those not yet drawn. Weights of 0 and -0.0 are never
// drawn; +inf weights come first, in a uniformly random order. The row is a function of the
// weights, k and the seed alone: the same for every thread count, and the same whether the weights
// are sampled at once or in chunks whose smallest keys are merged (smallestKeys, mergeSmallest).
//
// Refusals are the module's error kinds (fl::except::Exception<M, std::exception, void> for a
// catalog message M, so std::exception::what() is the catalog's text and GetErrorId() its
// identifier): KTooLarge, NegativeWeight, BinaryTreeAlgorithmFailed (NaN weights), PosWeights,
// and InputKType from sampleSizeOf.
// Out of memory is std::bad_alloc.
#pragma once

#include "keys/candidate.h"

#include <cstdint>
#include <span>
#include <vector>

namespace lotpick::keys {

// `threads` = 0 means defaultThreadCount() (thread_count.h).

// The sample size k given as a double, as a count: raises InputKType for a negative, fractional or
// NaN k (+inf goes on, as the module lets it), then KTooLarge for k > n. The keys method has no
// limit of its own below n: its rows are not host arrays of 32-bit length.
std::uint64_t sampleSizeOf(double k, std::uint64_t n);

// Writes the sample of out.size() = k elements of `weights` into `out`, as 0-based element numbers
// in increasing key order. Raises KTooLarge when k > n, then NegativeWeight, NaN's
// BinaryTreeAlgorithmFailed and PosWeights (fewer than k positive weights), whatever k is.
void sampleByKeys(std::span<const double> weights, std::uint64_t seed, unsigned threads,
                  std::span<std::int64_t> out);

// The same, returned as a vector.
std::vector<std::int64_t> sampleByKeys(std::span<const double> weights, std::uint64_t k,
                                       std::uint64_t seed, unsigned threads);

// The part of one chunk of a longer weight vector: `chunk` holds the elements numbered offset,
// offset + 1, ...; the result is the min(k, positive weights) candidates of smallest key, in
// increasing order. Raises NegativeWeight and BinaryTreeAlgorithmFailed for the chunk's weights.
std::vector<Candidate> smallestKeys(std::span<const double> chunk, std::uint64_t offset,
                                    std::uint64_t k, std::uint64_t seed, unsigned threads);

// The sample from the candidates of every chunk (any grouping and order, each chunk's candidates
// given once): the element numbers of the k smallest. Raises PosWeights when fewer than k
// candidates are given, which is when fewer than k weights are positive.
std::vector<std::int64_t> mergeSmallest(std::span<const Candidate> candidates, std::uint64_t k,
                                        unsigned threads);

// The k smallest of `candidates` (all of them when fewer), in increasing order. For merging
// chunks' candidates in steps.
std::vector<Candidate> smallestOf(std::span<const Candidate> candidates, std::uint64_t k,
                                  unsigned threads);

}  // namespace lotpick::keys
