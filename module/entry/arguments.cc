#include "module/entry/arguments.h"

#include "module/errors/msg_id_error.h"
#include "module/sampling/weight_tree.h"

#include <cmath>
#include <cstddef>

namespace lotpick {
namespace {

// The largest sample size, 2^31 - 1 (exact as a double): the largest count that the host's
// signed 32-bit sizes and indices reach.
constexpr double kMaxSampleSize = 2147483647.0;

}  // namespace

WeightVector readWeightVector(const vxArray* w) {
  if (!hasDoubleFlag(w) || !vxIsVector(w) || hasImaginaryPart(w)) {
    raiseMsgIdError(tarvo::lotpick::InputWType());
  }
  // The count is taken in full width: a w of more than 2^31 elements does not fit the tree, and a
  // count cut to 32 bits would sample from a prefix of w. Refused before any weight is read.
  const std::size_t elements = vxGetNumberOfElements(w);
  if (elements > kMaxTreeElements) {
    raiseMsgIdError(tarvo::lotpick::InputWType());
  }
  return WeightVector{static_cast<const double*>(realData(w)),
                      static_cast<std::uint32_t>(elements)};
}

std::uint32_t readSampleSize(const vxArray* k, std::uint32_t n) {
  if (!hasDoubleFlag(k) || !vxIsScalar(k) || hasImaginaryPart(k)) {
    raiseMsgIdError(tarvo::lotpick::InputKType());
  }
  const double kd = vxGetScalar(k);
  // False for NaN, which the next test stops; -0.0 is not below 0 and counts as 0.
  if (kd < 0.0) {
    raiseMsgIdError(tarvo::lotpick::InputKType());
  }
  // True for NaN. floor(+infinity) is +infinity, so infinity passes here and the size limit
  // below refuses it.
  if (kd != std::floor(kd)) {
    raiseMsgIdError(tarvo::lotpick::InputKType());
  }
  // The limit comes before n, so that an oversized k is reported as such even when w is short.
  if (kd > kMaxSampleSize) {
    raiseMsgIdError(tarvo::lotpick::OutputSize());
  }
  if (kd > static_cast<double>(n)) {  // n converts exactly
    raiseMsgIdError(tarvo::lotpick::KTooLarge());
  }
  // kd is now a whole number from 0 to n, so the truncation is exact.
  return static_cast<std::uint32_t>(kd);
}

}  // namespace lotpick
