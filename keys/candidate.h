// A candidate of the keys method: an element's key and its 0-based number.
#pragma once

#include <cstdint>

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

}  // namespace lotpick::keys
