// Two plain ways to the keys method's row, for the checks that compare the method with them:
// every positive weight's key sorted whole, and the weights taken in chunks whose smallest keys
// are merged.
#pragma once

#include <lotpick/keys.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lotpick::reliability {

// Every positive weight's key, sorted by (key, element number): the first k element numbers.
inline std::vector<std::int64_t> sortedReference(const std::vector<double>& w, std::uint64_t k,
                                                 std::uint64_t seed) {
  std::vector<keys::Candidate> all;
  for (std::uint64_t i = 0; i < w.size(); ++i) {
    if (w[i] > 0.0) {
      all.push_back({keys::elementKey(w[i], i, seed), i});
    }
  }
  std::sort(all.begin(), all.end());
  std::vector<std::int64_t> row;
  for (std::uint64_t j = 0; j < k; ++j) {
    row.push_back(static_cast<std::int64_t>(all[j].index));
  }
  return row;
}

// The row from chunks of `chunk` weights (the last one shorter), sampled and merged on two
// threads.
inline std::vector<std::int64_t> chunkedRow(const std::vector<double>& w, std::uint64_t k,
                                            std::uint64_t seed, std::size_t chunk) {
  std::vector<keys::Candidate> candidates;
  for (std::size_t first = 0; first < w.size(); first += chunk) {
    const std::size_t count = std::min(chunk, w.size() - first);
    const auto part = keys::smallestKeys({w.data() + first, count}, first, k, seed, 2);
    candidates.insert(candidates.end(), part.begin(), part.end());
  }
  return keys::mergeSmallest(candidates, k, 2);
}

}  // namespace lotpick::reliability
