#include "fuzz/call_oracle.h"

#include <zelhost/arrays.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace lotpick::reliability {
namespace {

using namespace matrix::detail::noninlined::vx_array_api;

// The largest sample size, and the most weights that a call takes.
constexpr double kMaxSampleSize = 2147483647.0;
constexpr std::size_t kMaxWeights = std::size_t{1} << 31;
constexpr std::uint32_t kFillSize = 100;
constexpr std::size_t kIdBytes = 8;

// A product of a variate and a positive weight above this cannot round to 0.
constexpr double kSafeTarget = 0x1p-1000;

Expectation exactly(OutcomeKind kind, bool rowInSlot = false) {
  Expectation e;
  e.allowed = {kind};
  e.rowInSlot = rowInSlot;
  return e;
}

bool isVector(const vxArray* a) {
  const std::vector<std::size_t> dims = zel::host::dimsOf(a);
  return dims.size() == 2 && (dims[0] == 1 || dims[1] == 1);
}

bool isScalar(const vxArray* a) {
  const std::vector<std::size_t> dims = zel::host::dimsOf(a);
  return dims.size() == 2 && dims[0] == 1 && dims[1] == 1;
}

bool isRealDouble(const vxArray* a) {
  return zel::host::classOf(a) == vxDOUBLE_CLASS && a->imagData == nullptr;
}

// The stream object's verdict: InvalidHandle, NullResource, or Returned for a live stream.
OutcomeKind streamVerdict(const vxArray* object, std::uint64_t liveId) {
  const vxArray* value = vxGetProperty(object, 0, "StreamID");
  if (value == nullptr || value->realData == nullptr) return OutcomeKind::InvalidHandle;
  if (vxGetNumberOfElements(value) * vxGetElementSize(value) < kIdBytes) {
    return OutcomeKind::InvalidHandle;
  }
  std::uint64_t id = 0;
  std::memcpy(&id, value->realData, sizeof id);
  if (id == 0) return OutcomeKind::InvalidHandle;
  return id == liveId ? OutcomeKind::Returned : OutcomeKind::NullResource;
}

// The fill that fails first, and how: the stream was removed during an earlier fill (and the
// handle does not hold it), or the replay has fewer variates than the fill asks for.
OutcomeKind firstFillFailure(const CallPlan& plan, bool givenStream, std::uint32_t k,
                             std::uint32_t& failingFill) {
  const bool removalSeen = givenStream && !plan.derefRecordsResource && plan.vanishAtFill >= 0;
  std::uint64_t delivered = 0;
  for (std::uint32_t fill = 0; fill * kFillSize < k; ++fill) {
    const std::uint32_t count = std::min(kFillSize, k - fill * kFillSize);
    failingFill = fill;
    if (removalSeen && static_cast<int>(fill) > plan.vanishAtFill) return OutcomeKind::NullResource;
    if (delivered + count > plan.variates.size()) return OutcomeKind::HostFailure;
    delivered += count;
  }
  return OutcomeKind::Returned;
}

}  // namespace

Expectation predict(const CallPlan& plan, std::span<const vxArray* const> inputs,
                    std::uint64_t liveId) {
  const bool quietErrMsg = plan.errMsgReturns;
  // Step 1: the counts, the output count first.
  if (plan.outputCount > 1) {
    return exactly(quietErrMsg ? OutcomeKind::Returned : OutcomeKind::TooManyOutputs);
  }
  if (plan.inputCount < 2) {
    return exactly(quietErrMsg ? OutcomeKind::Returned : OutcomeKind::TooFewInputs);
  }
  // Step 2: the stream object, before anything of w or k.
  const bool givenStream = plan.inputCount >= 3;
  if (givenStream) {
    const OutcomeKind verdict = streamVerdict(inputs[0], liveId);
    if (verdict != OutcomeKind::Returned) return exactly(verdict);
  }
  const vxArray* w = inputs[givenStream ? 1 : 0];
  const vxArray* k = inputs[givenStream ? 2 : 1];

  // Step 3: w's class, shape, complexity and size.
  if (!isRealDouble(w) || !isVector(w) || vxGetNumberOfElements(w) > kMaxWeights) {
    return exactly(OutcomeKind::InputWType);
  }
  const std::uint32_t n = static_cast<std::uint32_t>(vxGetNumberOfElements(w));

  // Step 4: k's class, shape and complexity, then its value.
  if (!isRealDouble(k) || !isScalar(k)) return exactly(OutcomeKind::InputKType);
  const double kd = *static_cast<const double*>(k->realData);
  if (std::isnan(kd) || kd < 0 || kd != std::floor(kd)) return exactly(OutcomeKind::InputKType);
  if (kd > kMaxSampleSize) return exactly(OutcomeKind::OutputSize);
  if (kd > static_cast<double>(n)) return exactly(OutcomeKind::KTooLarge);

  Expectation e;
  e.rowInSlot = true;
  e.n = n;
  e.k = static_cast<std::uint32_t>(kd);
  if (e.k == 0 || n == 1) {
    // The row is answered without reading a weight: [1] for n = 1, whatever that weight is.
    e.allowed = {OutcomeKind::Returned};
    return e;
  }
  e.weights = static_cast<const double*>(w->realData);
  e.draws = true;

  // Step 5: the weights, in element order: the first negative one, then the positive count.
  std::uint32_t positive = 0;
  bool anyNaN = false;
  double smallestPositive = std::numeric_limits<double>::infinity();
  double finiteHalves = 0;  // half the sum of the finite weights, which cannot overflow here
  for (std::uint32_t i = 0; i < n; ++i) {
    const double weight = e.weights[i];
    if (weight < 0) {
      e.allowed = {OutcomeKind::NegativeWeight};
      return e;
    }
    if (weight > 0) {
      ++positive;
      smallestPositive = std::min(smallestPositive, weight);
    }
    anyNaN = anyNaN || std::isnan(weight);
    if (weight < std::numeric_limits<double>::infinity()) {
      finiteHalves += weight / 2;
    }
  }
  if (positive < e.k) {
    e.allowed = {OutcomeKind::PosWeights};
    return e;
  }

  // Step 6: the draws. A fill fails before the draws that it would serve.
  std::uint32_t failingFill = 0;
  const OutcomeKind fillOutcome = firstFillFailure(plan, givenStream, e.k, failingFill);
  // An undrawn NaN weight makes every target NaN, which finds no leaf of positive weight.
  if (anyNaN) {
    const bool firstFillFails = fillOutcome != OutcomeKind::Returned && failingFill == 0;
    e.allowed = {firstFillFails ? fillOutcome : OutcomeKind::BinaryTreeAlgorithmFailed};
    return e;
  }
  e.allowed = {fillOutcome};
  // A target of 0 (a variate of 0, or one whose product with the remaining total rounds to 0)
  // can end on a leaf without weight. The remaining total never falls below the smallest
  // positive weight while a draw is due.
  const std::size_t used = std::min<std::size_t>(e.k, plan.variates.size());
  const bool zeroTargetPossible =
      std::any_of(plan.variates.begin(), plan.variates.begin() + static_cast<std::ptrdiff_t>(used),
                  [&](double u) { return !(u * smallestPositive > kSafeTarget); });
  // Finite weights whose sum may overflow: a draw that meets a total of +infinity with no weight
  // of +infinity left fails. Whether the tree's own sums round up to +infinity depends on their
  // order, so any sum within a factor of two of the largest double allows it.
  const bool overflowPossible = finiteHalves > std::numeric_limits<double>::max() / 4;
  if (zeroTargetPossible || overflowPossible) {
    e.allowed.push_back(OutcomeKind::BinaryTreeAlgorithmFailed);
  }
  return e;
}

}  // namespace lotpick::reliability
