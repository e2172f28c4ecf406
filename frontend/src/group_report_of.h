// A group's report from its candidates: the facts that its refusals need, and its smallest
// candidates in order.
#pragma once

#include "group_buckets.h"
#include "group_size.h"

#include <lotpick/frontend.h>

#include <cstdint>
#include <span>

namespace lotpick::frontend {

// How many candidates each group keeps: `keep`, or where `sizing` is given, the size it asks of
// the group's rows (exact when every row of the group is in the buckets).
struct Keeping {
  std::uint64_t keep = 0;
  const SizeRule* sizing = nullptr;
};

// Groups per task of the loops over groups: enough for some 2^14 rows (candidates) a task on
// average, so that a task's work outweighs its scheduling, and one at the least, so that a few
// large groups spread over the threads.
std::uint64_t groupsPerTask(std::uint64_t rows, std::uint64_t groups);

// Puts the `take` smallest of [first, last) in increasing order at its front. O(m + take log take)
// for m candidates.
void keepSmallest(keys::Candidate* first, keys::Candidate* last, std::uint64_t take);

// The report of the bucketed rows of one run (positions offset, offset + 1, ... of `weights`):
// each group's facts, read from its candidates' keys in position order, and its smallest positive
// candidates, selected in its bucket, then gathered. In parallel over the groups on the calling
// arena. report.keep is `keeping.keep`.
GroupReports reportOfBuckets(Buckets& buckets, std::span<const double> weights,
                             std::uint64_t offset, const Keeping& keeping,
                             const InterruptFlag* interrupt);

// report.ends for `kept[g]` candidates of each group g, and report.candidates of their total size.
void placeKept(std::span<const std::uint64_t> kept, GroupReports& report);

// Each group's first `kept[g]` candidates of slots[starts[g] ..) into report.candidates, with
// report.ends, in parallel over the groups.
void gatherKept(const keys::Candidate* slots, std::span<const std::uint64_t> starts,
                std::span<const std::uint64_t> kept, GroupReports& report);

}  // namespace lotpick::frontend
