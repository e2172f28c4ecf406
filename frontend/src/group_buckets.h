// A frame's rows bucketed by group with their keys: the counting sort under every groups' call.
#pragma once

#include <lotpick/frontend.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lotpick::frontend {

// The keys of rows that no draw takes, above every key elementKey makes (whose biased exponent is
// at most 2159, so that every key lies below 2160 * 2^52 < 2^64 - 3): a group's k smallest are
// its positive rows' whenever it has k, and a scan tells the other rows apart.
inline constexpr std::uint64_t kZeroKey = keys::kNeverKey;          // 0 and -0.0
inline constexpr std::uint64_t kNegativeKey = keys::kNeverKey - 1;  // below 0
inline constexpr std::uint64_t kNaNKey = keys::kNeverKey - 2;       // NaN

struct Buckets {
  // Group g's rows are slots[starts[g] .. starts[g + 1]), in position order; groups + 1 entries.
  std::vector<std::uint64_t> starts;
  std::unique_ptr<keys::Candidate[]> slots;
};

// Every row of a group (of `group`'s numbers below `groups`; kNoGroup rows left out) as the
// candidate {key, position}, position = offset + its number in the run, in its group's bucket.
// Step 1 counts each group's rows, step 2 places the buckets, step 3 writes each row's candidate
// with its key; the rows are split into pieces, one per thread of the arena it runs on, each with
// counters of its own, so that a bucket's rows stay in position order. Reads each weight once.
// Costs two passes over the rows and a key per row, made a batch at a time; 16 bytes a row, and
// 16 a group per piece. Throws std::invalid_argument for a group number out of range (the lowest
// row's) or group numbers that changed between the passes, keys::Interrupted when the flag is set.
Buckets bucketRows(std::span<const double> weights, std::span<const std::int64_t> group,
                   std::uint64_t groups, std::uint64_t offset, std::uint64_t seed,
                   const InterruptFlag* interrupt);

}  // namespace lotpick::frontend
