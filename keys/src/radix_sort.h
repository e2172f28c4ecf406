// A parallel least-significant-digit radix sort of candidates by key.
#pragma once

#include <lotpick/keys.h>

#include <cstddef>

namespace lotpick::keys {

// Sorts data[0 .. n) by key, stably (candidates of equal key keep their order), on the calling
// task arena's threads, with scratch[0 .. n) as the second buffer. Given candidates in increasing
// element number, the result is in (key, element number) order. Digits of 11 bits (2048 buckets,
// whose write positions stay in cache), six passes at most; a pass whose digit is the same for
// every candidate is skipped (the keys' top bits, their exponent, vary little). One read counts
// the digits of every pass; then each pass reads every candidate once and writes it once (and,
// on several threads, reads it once more to count its part): O(n) time. Throws Interrupted
// between passes once `interrupt` is set.
void radixSortByKey(Candidate* data, Candidate* scratch, std::size_t n,
                    InterruptFlag interrupt = nullptr);

}  // namespace lotpick::keys
