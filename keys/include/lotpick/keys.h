// The keys method: weighted sampling without replacement by exponential keys. This is the keys
// library's one public header; everything else under keys/ is the library's own.
//
// Element i (0-based) of weight w_i gets the key E_i / w_i, where E_i ~ Exp(1) comes from a
// counter-based generator keyed by the seed with i as the counter (elementKey says how, bit for
// bit). The sample is the k elements of smallest key in increasing key order, ties broken by the
// element number: that order has the distribution of drawing one element after another with
// probability proportional to weight among those not yet drawn. Weights of 0 and -0.0 are never
// drawn; +inf weights come first, in a uniformly random order. The row is a function of the
// weights, k and the seed alone: the same for every thread count, and the same whether the weights
// are sampled at once or in chunks whose smallest keys are merged (smallestKeys, mergeSmallest).
//
// Refusals are Refusal, of one of lotpick's error kinds (the same kinds as the module's, with the
// same texts): KTooLarge, NegativeWeight, BinaryTreeAlgorithmFailed (NaN weights), PosWeights,
// and InputKType from sampleSizeOf. Out of memory is std::bad_alloc; a call whose interrupt flag
// is set ends with Interrupted.
//
// A large call's scratch buffers (from 256 KiB) are not given back to the system when it ends but
// kept for the next calls, which then skip the cost of touching fresh pages: up to 64 mappings, at
// most a quarter of the machine's memory, whose pages the kernel takes back when memory runs short
// and releaseKeptMemory gives back at once.
#pragma once

#include <lotpick/error_kinds.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

namespace lotpick::keys {

// Keys are unsigned 64-bit numbers whose order is the order of the exponential keys E_i / w_i
// (keys of +inf weights below all others, zero weights at kNeverKey, above all). Candidates are
// ordered by key, then by element number: a total order, so the k smallest are one set in one
// order, whoever computes them.
struct Candidate {
  std::uint64_t key;
  std::uint64_t index;

  friend bool operator<(const Candidate& a, const Candidate& b) {
    return a.key < b.key || (a.key == b.key && a.index < b.index);
  }
  friend bool operator==(const Candidate& a, const Candidate& b) = default;
};

// The key of an element of weight 0 or -0.0: never among the k smallest, since k never exceeds the
// count of positive weights.
inline constexpr std::uint64_t kNeverKey = ~std::uint64_t{0};

// What a call throws when it refuses its input: the error kind, whose catalog text what() gives.
class Refusal : public std::exception {
 public:
  explicit Refusal(kinds::ErrorKind kind) noexcept : kind_(kind) {}
  kinds::ErrorKind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return kinds::entryOf(kind_).text.data(); }

 private:
  kinds::ErrorKind kind_;
};

// What a call throws when its interrupt flag is found set: the call stopped between two blocks of
// its work and wrote nothing usable.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "the keys call was interrupted"; }
};

// A call's interrupt flag: null for none. The call reads it (relaxed) once per block of a few
// thousand elements, so it stops within microseconds of the flag being set.
using InterruptFlag = const std::atomic<bool>*;

// The key of an element of positive weight w (+inf included; not NaN), number `index`, under
// `seed`. How it is made, bit for bit:
//  1. Philox2x64-10 keyed by the seed, counter (index, 0); x is the first output word and
//     u = x >> 12, 52 bits.
//  2. w = +inf: key = 2^52 - 1 - u, below every finite key; their order is the order of u, which
//     is uniformly random.
//  3. U = (2u + 1) * 2^-53 in (0, 1), exact; E = -log(U) by the pinned log (a fixed sequence of
//     IEEE double operations), an Exp(1) variate in [1.1e-16, 36.8].
//  4. w = 2^ew * mw with mw in [1, 2), exactly from its bits (subnormals normalised); r = E / mw,
//     one correctly rounded division, a normal double 2^er * mr in [5.5e-17, 36.8].
//  5. E / w = 2^(er - ew) * mr: the key is (er - ew + 1080) * 2^52 + the 52 fraction bits of mr.
//     The biased exponent runs from 3 to 2159 over every finite weight, so the key orders E / w
//     exactly, with no underflow or overflow, from the smallest subnormal weight to the largest
//     finite one.
std::uint64_t elementKey(double w, std::uint64_t index, std::uint64_t seed);

// The keys of `count` consecutive elements, the first numbered `firstIndex`: keys[j] is
// elementKey(weights[j], firstIndex + j, seed) for a positive weight and kNeverKey for any other
// (zero, negative, NaN). Each weight is read once. The keys are made by the library's fastest
// block kernel for this processor (vector instructions where it has them): several times faster
// than elementKey called in a loop.
void elementKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                 std::uint64_t seed, std::uint64_t* keys);

// `threads` = 0 means every core this process may run on (its affinity mask). A count above that
// is capped to it, and a call that cannot start all its threads runs on those it could start, or
// on the calling thread alone: the row never depends on the thread count.
//
// The weights that a call reads lie at an address aligned for a double, as any std::span<const
// double> must (debug builds assert it): a front end copies a buffer at a misaligned address first.

// The sample size k given as a double, as a count: raises InputKType for a negative, fractional or
// NaN k (+inf goes on, as the module lets it), then KTooLarge for k > n. The keys method has no
// limit of its own below n: its rows are not host arrays of 32-bit length.
std::uint64_t sampleSizeOf(double k, std::uint64_t n);

// Writes the sample of out.size() = k elements of `weights` into `out`, as 0-based element numbers
// in increasing key order. Raises KTooLarge when k > n, then NegativeWeight, PosWeights (fewer
// than k positive weights) and NaN's BinaryTreeAlgorithmFailed, the tree's order. Weights
// that change during the call give a row of valid element numbers or PosWeights, never fewer
// than k numbers.
void sampleByKeys(std::span<const double> weights, std::uint64_t seed, unsigned threads,
                  std::span<std::int64_t> out, InterruptFlag interrupt = nullptr);

// The same, returned as a vector.
std::vector<std::int64_t> sampleByKeys(std::span<const double> weights, std::uint64_t k,
                                       std::uint64_t seed, unsigned threads,
                                       InterruptFlag interrupt = nullptr);

// The part of one chunk of a longer weight vector: `chunk` holds the elements numbered offset,
// offset + 1, ...; the result is the min(k, positive weights) candidates of smallest key, in
// increasing order. Raises NegativeWeight and BinaryTreeAlgorithmFailed for the chunk's weights.
// Where `positives` is given, it receives the count of the chunk's positive weights (+inf
// included), which a merge needs to refuse too few: the pass that makes the keys counts them, so
// the caller needs no scan of its own.
std::vector<Candidate> smallestKeys(std::span<const double> chunk, std::uint64_t offset,
                                    std::uint64_t k, std::uint64_t seed, unsigned threads,
                                    InterruptFlag interrupt = nullptr,
                                    std::uint64_t* positives = nullptr);

// The sample from the candidates of every chunk (any grouping and order, each chunk's candidates
// given once): the element numbers of the k smallest. Raises PosWeights when fewer than k
// candidates are given, which is when fewer than k weights are positive.
std::vector<std::int64_t> mergeSmallest(std::span<const Candidate> candidates, std::uint64_t k,
                                        unsigned threads);

// The k smallest of `candidates` (all of them when fewer), in increasing order. For merging
// chunks' candidates in steps.
std::vector<Candidate> smallestOf(std::span<const Candidate> candidates, std::uint64_t k,
                                  unsigned threads);

// The keys of many chunks that no one call holds together (a cluster's chunks, each where it
// lives), in passes whose reports are small. A sample of each chunk's keys (sampleKeys) gives a
// bound (boundsOfSamples) below which a little more than k keys of all the chunks most likely lie;
// each chunk gives its candidates at or below it (keysBetween), sorted; the sorted runs of every
// chunk merge into the row (mergeRuns). The row is the k smallest candidates of all whatever the
// bound, as long as at least k of them lie at or below it: a caller whose bound kept fewer asks
// the chunks again for those between it and a larger one.

// Keys of a chunk at fixed places: one element in `every` (rounded up), at least kLeastSample
// (every element of a shorter chunk), in runs of at most kSampleRun consecutive elements at evenly
// spaced places, so that the block kernel makes them at its own speed. The keys of positive
// weights only, in no order.
struct KeySample {
  std::vector<std::uint64_t> keys;
  std::uint64_t sampled = 0;   // the elements whose keys were made, of any weight
  std::uint64_t elements = 0;  // the chunk's elements, which the sample stands for
};
inline constexpr std::uint64_t kSampleRun = 1024;
inline constexpr std::uint64_t kLeastSample = 64;

// The sample of the chunk whose elements are numbered offset, offset + 1, ...; `every` at least
// 1. Reads only the sampled weights, and refuses none: a weight that is not positive has no key.
KeySample sampleKeys(std::span<const double> chunk, std::uint64_t offset, std::uint64_t seed,
                     std::uint64_t every);

// For each target, a key at or below which at least that many keys of the sampled chunks most
// likely lie, and not many more: the smallest sampled key whose count of sampled keys at or below
// it, each standing for elements / sampled of its chunk's elements, reaches the target raised by
// four standard errors and sixteen sampled keys. Where every chunk was sampled whole the count is
// exact and the key is the target-th smallest. kNeverKey (every key) where the samples do not
// reach that count; 0 for a target of 0. The samples are sorted once for all the targets.
std::vector<std::uint64_t> boundsOfSamples(std::span<const KeySample> samples,
                                           std::span<const std::uint64_t> targets);

// The candidates of the chunk (numbered from `offset`) whose key lies in [from, atMost], in
// increasing order; how many of its keys lie below `from`; its positive weights. Raises
// NegativeWeight for a negative weight, then BinaryTreeAlgorithmFailed for a NaN one. Holds no
// candidate below `from`: a caller that takes the keys of one range after another holds one
// range's at a time, and knows the rank at which each range starts.
struct KeysBetween {
  std::vector<Candidate> candidates;
  std::uint64_t below = 0;
  std::uint64_t positives = 0;
};
KeysBetween keysBetween(std::span<const double> chunk, std::uint64_t offset, std::uint64_t from,
                        std::uint64_t atMost, std::uint64_t seed, unsigned threads,
                        InterruptFlag interrupt = nullptr);

// Runs of candidates, each in increasing order (any number of runs, in any order; no candidate in
// two of them), merged: the candidates of ranks skip .. skip + count - 1 of all of them together,
// as element numbers, or fewer where the runs hold fewer.
std::vector<std::int64_t> mergeRuns(std::span<const std::span<const Candidate>> runs,
                                    std::uint64_t skip, std::uint64_t count, unsigned threads);

// The same, as candidates: for merging the runs in steps.
std::vector<Candidate> mergeRunCandidates(std::span<const std::span<const Candidate>> runs,
                                          std::uint64_t count, unsigned threads);

// Unmaps every mapping that earlier calls kept, so that their pages leave the process's resident
// size at once; the next large call maps fresh memory. Safe from any thread at any time: the kept
// mappings have a lock of their own, and the buffers of a call running meanwhile are not among
// them (they are kept when that call ends, for a later release to give back).
void releaseKeptMemory();

}  // namespace lotpick::keys
