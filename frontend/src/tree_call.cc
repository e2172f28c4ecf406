#include "tree_call.h"

#include "failure_detail.h"
#include "failure_of.h"
#include "request_rules.h"
#include "row_check.h"

#include <zelhost/interrupt.h>
#include <zelhost/streams.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

namespace lotpick::frontend {
namespace {

// The weights as a host array of their shape: doubles copied bit for bit, or, for weights that
// are no real numbers, a char array of that shape, which the module refuses itself.
zel::host::ArrayPtr hostWeights(const Weights& weights) {
  if (!weights.real) {
    return zel::host::makeNumeric(vxCHAR_CLASS, hostDims(weights));
  }
  zel::host::ArrayPtr array = zel::host::makeNumericForOverwrite(vxDOUBLE_CLASS, hostDims(weights));
  const std::span<std::byte> bytes = zel::host::bytesOf(array.get());
  assert(bytes.size() == weights.values.size_bytes());
  std::memcpy(bytes.data(), weights.values.data(),
              std::min(bytes.size(), weights.values.size_bytes()));
  return array;
}

// The host watches the flag for the one call, however it ends.
class InterruptWatched {
 public:
  explicit InterruptWatched(const InterruptFlag* flag)
      : previous_(zel::host::watchInterrupt(flag)) {}
  ~InterruptWatched() { zel::host::watchInterrupt(previous_); }
  InterruptWatched(const InterruptWatched&) = delete;
  InterruptWatched& operator=(const InterruptWatched&) = delete;

 private:
  const InterruptFlag* previous_;
};

// The module's row of 1-based doubles becomes 0-based int64 where it lies, checked on the way:
// numpy's and the front ends' indices are of the same width, so no second buffer is needed.
// memcpy keeps the reinterpreting within the rules; one conversion per element.
std::optional<Failure> toIndices(vxArray* row, std::uint64_t k, std::uint64_t n,
                                 std::span<std::int64_t>& indices) {
  static_assert(sizeof(double) == sizeof(std::int64_t));
  if (zel::host::classOf(row) != vxDOUBLE_CLASS) {
    return hostFailure("the module returned a row that is not of doubles");
  }
  const std::span<std::byte> bytes = zel::host::bytesOf(row);
  for (std::size_t at = 0; at + sizeof(double) <= bytes.size(); at += sizeof(double)) {
    double number = 0;
    std::memcpy(&number, bytes.data() + at, sizeof number);
    // A number that is no whole element number becomes -1, which the check refuses.
    const bool whole =
        number >= 1 && number <= static_cast<double>(n) && number == std::floor(number);
    const std::int64_t index = whole ? static_cast<std::int64_t>(number) - 1 : -1;
    std::memcpy(bytes.data() + at, &index, sizeof index);
  }
  indices = {reinterpret_cast<std::int64_t*>(bytes.data()), bytes.size() / sizeof(std::int64_t)};
  return checkRow(indices, k, n);
}

}  // namespace

TreeCall::TreeCall(const Request& request) : request_(request) {
  weights_ = hostWeights(request.weights);
  k_ = zel::host::makeDoubleScalar(request.k);
  std::uint64_t streamId = request.streamId;
  if (request.source == Source::Seed) {
    ownStream_ = zel::host::registerStream(zel::host::makeMersenneStream(request.seed));
    streamId = ownStream_;
  } else if (request.source == Source::Replay) {
    ownStream_ = zel::host::registerStream(zel::host::makeReplayStream(
        std::vector<double>(request.variates.begin(), request.variates.end())));
    streamId = ownStream_;
  }
  if (request.source != Source::DefaultStream) {
    streamObject_ = zel::host::makeStreamObject(streamId);
    inputs_.push_back(streamObject_.get());
  }
  inputs_.push_back(weights_.get());
  inputs_.push_back(k_.get());
}

TreeCall::~TreeCall() {
  if (ownStream_ != 0) {
    zel::host::removeStream(ownStream_);
  }
}

Result TreeCall::run(zel::host::EntryPoint entry, const InterruptFlag* interrupt) {
  Result result;
  zel::host::CallOutcome outcome;
  {
    const InterruptWatched watched(interrupt);
    const auto start = std::chrono::steady_clock::now();
    outcome = zel::host::callModule(entry, request_.outputCount, inputs_);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (outcome.error) {
    result.failure = failureOf(outcome.error);
    if (result.failure->errorKind && request_.weights.real) {
      // The host's copy holds the weights the module saw.
      const WeightFacts facts = factsOf(zel::host::doublesOf(weights_.get()));
      result.failure->detail = detailOf(*result.failure->errorKind, facts, request_.k,
                                        request_.numbering, request_.elementName);
    }
    return result;
  }
  if (!outcome.output) {
    result.failure = hostFailure("the module returned without an output");
    return result;
  }
  const std::uint64_t n = request_.weights.values.size();
  // The module returned, so k is a whole number from 0 to n; anything else fails the check.
  const bool countable = request_.k >= 0 && request_.k <= static_cast<double>(n);
  const std::uint64_t k = countable ? static_cast<std::uint64_t>(request_.k) : n + 1;
  std::span<std::int64_t> indices;
  result.failure = toIndices(outcome.output.get(), k, n, indices);
  if (result.failure) {
    return result;
  }
  // The module answers k = 0 and n = 1 without reading a weight (or a variate): the check it
  // makes for the rest is made here, on the weights it was given.
  if ((k == 0 || n == 1) && request_.weightCheck == WeightCheck::Whole) {
    const WeightFacts facts = factsOf(zel::host::doublesOf(weights_.get()));
    if (const auto refused = weightsRefusalOf(facts, k)) {
      result.failure =
          detailedRefusal(*refused, facts, request_.k, request_.numbering, request_.elementName);
      return result;
    }
  }
  // The host array owns the row; whoever keeps the row keeps the array.
  std::shared_ptr<vxArray> storage(outcome.output.release(), zel::host::ArrayDeleter{});
  result.row = {indices, std::move(storage)};
  return result;
}

}  // namespace lotpick::frontend
