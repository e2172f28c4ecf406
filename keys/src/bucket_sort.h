// The selection's last step: the k smallest of the candidates that the kernel pass kept, in
// order, by a sort into buckets that fit in a core's cache.
#pragma once

#include <lotpick/keys.h>

#include <cstdint>
#include <span>

namespace lotpick::keys {

// Where the sorted candidates go: their element numbers, or the candidates themselves (exactly
// one of the two is set).
struct SortedOut {
  std::int64_t* indices = nullptr;
  Candidate* candidates = nullptr;
};

// Writes the min(k, total) smallest of the candidates in `parts`, in increasing (key, element
// number) order, to out[0 ..), and returns how many it wrote. The parts are read where they lie,
// in any order and with candidates in any order (the order written is the candidates' total
// order, whatever the parts). On the calling task arena's threads: a sample of the keys picks
// splitters; each share of the candidates counts, then moves, its candidates into their buckets
// of one buffer; the buckets that reach below position k are each sorted in cache and written,
// in parallel, and those beyond k are never moved. Throws Interrupted between steps, and between
// pieces of a step, once `interrupt` is set.
std::uint64_t sortSmallest(std::span<const std::span<const Candidate>> parts, std::uint64_t k,
                           SortedOut out, InterruptFlag interrupt = nullptr);

}  // namespace lotpick::keys
