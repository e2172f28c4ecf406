// Sorted runs of candidates merged, in pieces that threads merge side by side.
#pragma once

#include <lotpick/keys.h>

#include <cstdint>
#include <span>

namespace lotpick::keys {

using Runs = std::span<const std::span<const Candidate>>;

// Where the merged candidates go: exactly one of the two is set (as for the bucket sort).
struct MergedOut {
  std::int64_t* indices = nullptr;
  Candidate* candidates = nullptr;
};

// Where the ranks below skip + count need at most this many candidates of scratch, the bucket
// sort (several times faster than a merge of many runs, which it does not need sorted) takes
// them: 512 MiB of candidates at most.
inline constexpr std::uint64_t kMostSorted = std::uint64_t{1} << 25;

// Writes the candidates of ranks skip .. skip + count - 1 of the runs together to out[0 ..) and
// returns how many it wrote (fewer where the runs hold fewer). On the calling task arena's
// threads: by the bucket sort where skip + count is at most `mostSorted`; else splitters sampled
// from the runs cut them into pieces of about equal size, each merged by a heap of its runs'
// heads, with no scratch.
std::uint64_t mergeRunsInto(Runs runs, std::uint64_t skip, std::uint64_t count, MergedOut out,
                            std::uint64_t mostSorted = kMostSorted);

}  // namespace lotpick::keys
