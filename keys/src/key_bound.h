// The bound that a block of keys is filtered against: a key, and a threshold on 1 - U that lets
// an element be passed over without its log.
#pragma once

#include <lotpick/keys.h>

#include <cstdint>
#include <span>

namespace lotpick::keys {

// Every key above `key` is of no use to the caller. An element of positive weight w and
// uniform U whose 1 - U exceeds w * threshold has a key above `key`: since -ln U >= 1 - U, its
// key E / w is at least (1 - U) / w, and the threshold is the key's value raised by a relative
// 2^-40, which covers the rounding of the log, the division and the product w * threshold with
// room to spare. So such an element needs neither the log nor the division.
struct KeyBound {
  std::uint64_t key = kNeverKey;
  double threshold = 0.0;  // +inf for kNeverKey: nothing is passed over
};

// The bound for `key`, with its threshold rounded up and clamped into the double range: above it
// +inf (nothing passed over), below the normal range 2^-1020 (a threshold larger than the key's
// value passes over fewer elements, never one that was needed).
KeyBound keyBoundOf(std::uint64_t key);

// A key below which at least k of the n keys of `weights` (of any values, numbered from
// `offset`) most likely lie, and not many more than k: the key at k/n of the way up a sample of
// 16384 keys (16 runs of consecutive elements at fixed places), raised by four standard errors
// of the sample's quantile. kNeverKey
// (keep them all) where k is most of n or the weights too few for a useful sample. The rows never
// depend on it: a bound that keeps fewer than k makes the caller start again without one.
std::uint64_t sampledBound(std::span<const double> weights, std::uint64_t offset, std::uint64_t k,
                           std::uint64_t seed);

}  // namespace lotpick::keys
