// The weight vector w and the sample size k of one call, validated.
#pragma once

#include "module/host/host_arrays.h"

#include <cstdint>

namespace lotpick {

// w's weights, used in place: n doubles that the tree build reads, never written.
struct WeightVector {
  const double* values;
  std::uint32_t n;  // 0 .. 2^31
};

// Tests w's class, shape and complexity, and its size, then takes its data and element count. No
// weight is read. Raises InputWType.
WeightVector readWeightVector(const vxArray* w);

// Tests k's class, shape and complexity, then its value against the largest sample size and n, and
// returns it as a count, 0 .. n. Raises InputKType, OutputSize and KTooLarge.
std::uint32_t readSampleSize(const vxArray* k, std::uint32_t n);

}  // namespace lotpick
