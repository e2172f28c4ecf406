/*
 * Runs one planned call of the module and returns the first fault found as text, or an empty
 * string. checkCall sets the host's switches and streams, builds the inputs, has predict say what
 * may happen, makes the call under an observer and compares. It then resets the host and makes a
 * plain call, to see whether the planned one did lasting damage. Switches, default stream and
 * observer outlive a call, so the order of setup, call and cleanup matters.
 */
#include "fuzz/call_check.h"

#include "fuzz/call_oracle.h"
#include "fuzz/outcome_kind.h"

#include <zelhost/arrays.h>
#include <zelhost/observer.h>
#include <zelhost/streams.h>
#include <zelhost/switches.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace lotpick::reliability {
namespace {

using zel::host::ArrayPtr;

ArrayPtr makeArray(const ArraySpec& spec) {
  if (spec.unbacked) {
    return zel::host::makeUnbackedDouble(spec.dims);
  }
  ArrayPtr array = zel::host::makeNumeric(spec.classId, spec.dims, spec.complexity);
  const std::span<std::byte> bytes = zel::host::bytesOf(array.get());
  const std::size_t copied = std::min(bytes.size(), spec.data.size());
  // An empty side may have a null pointer, which memcpy does not accept even for zero bytes.
  if (copied > 0) {
    std::memcpy(bytes.data(), spec.data.data(), copied);
  }
  return array;
}

// An id that names no stream: ids are handed out in increasing order.
constexpr std::uint64_t kUnknownIdOffset = 1000003;

// The id replaces the first eight bytes whatever the array's class, so a wrong class can carry a
// right id. Raw, or an array under eight bytes, keeps the plan's own bytes.
ArrayPtr makeIdValue(const CallPlan& plan, std::uint64_t liveId) {
  ArrayPtr value = makeArray(plan.idValue);
  const std::span<std::byte> bytes = zel::host::bytesOf(value.get());
  if (bytes.size() < sizeof(std::uint64_t) || plan.idPatch == StreamIdPatch::Raw) {
    return value;
  }
  std::uint64_t id = 0;
  if (plan.idPatch == StreamIdPatch::Live) {
    id = liveId;
  }
  if (plan.idPatch == StreamIdPatch::Unknown) {
    id = liveId + kUnknownIdOffset;
  }
  std::memcpy(bytes.data(), &id, sizeof id);
  return value;
}

ArrayPtr makeStreamObject(const CallPlan& plan, std::uint64_t liveId) {
  switch (plan.streamObject) {
    case StreamObjectForm::NotAnObject:
      return zel::host::makeDoubleScalar(static_cast<double>(liveId));
    case StreamObjectForm::NoProperty:
      return zel::host::makeObject({1, 1});
    // The value sits on the second element alone; the first is given no StreamID.
    case StreamObjectForm::SecondElement: {
      ArrayPtr object = zel::host::makeObject({1, 2});
      zel::host::setProperty(object.get(), 1, "StreamID", makeIdValue(plan, liveId));
      return object;
    }
    case StreamObjectForm::WithValue:
      break;
  }
  ArrayPtr object = zel::host::makeObject({1, 1});
  zel::host::setProperty(object.get(), 0, "StreamID", makeIdValue(plan, liveId));
  return object;
}

std::string allowedList(const Expectation& e) {
  std::string list;
  for (OutcomeKind kind : e.allowed) {
    list += std::string(list.empty() ? "" : " or ") + nameOf(kind);
  }
  return list;
}

// While a weight of +infinity remains, every draw takes the lowest-numbered one: a returned row
// starts with the elements of weight +infinity in increasing order.
std::string checkInfinitiesFirst(const Expectation& e, const vxArray* row) {
  const std::span<const double> drawn = zel::host::doublesOf(row);
  // Counts the infinite weights matched so far. For weights 1, inf, 2, inf the row must begin 2,
  // 4; with k = 1 the loop ends after the 2.
  std::size_t next = 0;
  for (std::uint32_t i = 0; i < e.n && next < drawn.size(); ++i) {
    if (e.weights[i] == std::numeric_limits<double>::infinity()) {
      if (drawn[next] != i + 1.0) {
        return "draw " + std::to_string(next + 1) + " took element " + std::to_string(drawn[next]) +
               ", not the lowest infinite weight's " + std::to_string(i + 1);
      }
      ++next;
    }
  }
  return "";
}

std::string checkOutcome(const CallPlan& plan, const Expectation& e,
                         const zel::host::CallOutcome& outcome) {
  const Outcome got = classify(outcome.error);
  if (std::find(e.allowed.begin(), e.allowed.end(), got.kind) == e.allowed.end()) {
    return std::string("expected ") + allowedList(e) + ", got " + nameOf(got.kind);
  }
  if (isModuleKind(got.kind)) {
    // When the host's error channel is set to return, the module's error must arrive as Thrown,
    // and otherwise as Reported.
    const ErrorChannel wanted = plan.channelReturns ? ErrorChannel::Thrown : ErrorChannel::Reported;
    if (got.channel != wanted) {
      return std::string(nameOf(got.kind)) + " came through the wrong channel";
    }
  }
  if (!e.rowInSlot) {
    return outcome.output ? "output slot 0 holds an array, but none should exist yet" : "";
  }
  if (!outcome.output) {
    return "output slot 0 is empty, but the row should be there";
  }
  if (zel::host::classOf(outcome.output.get()) != vxDOUBLE_CLASS ||
      zel::host::dimsOf(outcome.output.get()) != std::vector<std::size_t>{1, e.k}) {
    return "output slot 0 does not hold a 1-by-k double array";
  }
  // After a failure the row's class and shape are checked but not its contents, which may be
  // unfinished.
  if (got.kind != OutcomeKind::Returned) {
    return "";
  }
  if (std::string row = checkSampleRow(outcome.output.get(), e.n, e.k, e.weights); !row.empty()) {
    return row;
  }
  if (e.weights != nullptr) {
    if (std::string order = checkInfinitiesFirst(e, outcome.output.get()); !order.empty()) {
      return order;
    }
  }
  // A call that draws must take exactly one variate per element, so 3 for k = 3, and other calls
  // none.
  const std::uint64_t variatesWanted = e.draws ? e.k : 0;
  if (outcome.stats.variates != variatesWanted) {
    return "the call took " + std::to_string(outcome.stats.variates) + " variates, not " +
           std::to_string(variatesWanted);
  }
  return "";
}

}  // namespace

// Two distinct element numbers from 1 to 3 must come back. The prefix on each message tells such a
// failure from a fault of the planned call.
std::string checkOrdinaryCall(zel::host::EntryPoint entry) {
  const std::vector<double> weights{1, 2, 3};
  const ArrayPtr w = zel::host::makeDoubleRow(weights);
  const ArrayPtr k = zel::host::makeDoubleScalar(2);
  const std::vector<const vxArray*> inputs{w.get(), k.get()};
  const zel::host::CallOutcome next = zel::host::callModule(entry, 1, inputs);
  if (next.error) {
    return "the following ordinary call failed";
  }
  if (!next.output) {
    return "the following ordinary call left no output";
  }
  const std::string row = checkSampleRow(next.output.get(), 3, 2, weights.data());
  return row.empty() ? "" : "the following ordinary call: " + row;
}

std::string checkSampleRow(const vxArray* row, std::uint32_t n, std::uint32_t k,
                           const double* weights) {
  if (row->imagData != nullptr) {
    return "the row is complex";
  }
  const std::span<const double> drawn = zel::host::doublesOf(row);
  if (drawn.size() != k) {
    return "the row holds " + std::to_string(drawn.size()) + " elements";
  }
  // Numbers start at 1, so slot 0 goes unused; the size_t operand keeps n + 1 from being computed
  // in 32 bits where size_t is wider.
  std::vector<bool> seen(n + std::size_t{1}, false);
  for (double e : drawn) {
    // Written as a negation so that NaN fails too, and placed before the cast below, which is
    // undefined for a value out of range.
    if (!(e >= 1 && e <= n) || e != std::floor(e)) {
      return "element number " + std::to_string(e) + " is not one of 1 .. " + std::to_string(n);
    }
    const auto index = static_cast<std::size_t>(e);
    if (seen[index]) {
      return "element " + std::to_string(index) + " is drawn twice";
    }
    seen[index] = true;
    // The negation refuses a NaN weight as well as zero and negative ones.
    if (weights != nullptr && !(weights[index - 1] > 0)) {
      return "element " + std::to_string(index) + " has no positive weight but was drawn";
    }
  }
  return "";
}

std::string checkCall(zel::host::EntryPoint entry, const CallPlan& plan) {
  zel::host::resetSwitches();
  zel::host::switches().errorChannel =
      plan.channelReturns ? zel::host::ChannelMode::Returns : zel::host::ChannelMode::Throws;
  zel::host::switches().errMsgReturns = plan.errMsgReturns;
  zel::host::switches().derefRecordsResource = plan.derefRecordsResource;
  const std::uint64_t liveId =
      zel::host::registerStream(zel::host::makeReplayStream(plan.variates));
  // Both streams replay the same variates, so the numbers drawn do not depend on which of the two
  // a call uses.
  zel::host::setDefaultStream(zel::host::makeReplayStream(plan.variates));

  // All three arrays are built whatever the input count, and must outlive the call, since inputs
  // holds plain pointers.
  const ArrayPtr object = makeStreamObject(plan, liveId);
  const ArrayPtr w = makeArray(plan.w);
  const ArrayPtr k = makeArray(plan.k);
  // Inputs after the third are never read: null pointers there would fault if they were.
  std::vector<const vxArray*> inputs;
  if (plan.inputCount == 1) {
    inputs = {w.get()};
  }
  if (plan.inputCount == 2) {
    inputs = {w.get(), k.get()};
  }
  if (plan.inputCount >= 3) {
    inputs = {object.get(), w.get(), k.get()};
  }
  // A count of 0 or below gives no inputs; 5 gives the three real ones and two nulls.
  inputs.resize(static_cast<std::size_t>(std::max(plan.inputCount, 0)), nullptr);

  // Predicted before the call, so that nothing the call changes can shape the expectation.
  const Expectation expected = predict(plan, inputs, liveId);
  VanishingStream vanishing(liveId, plan.vanishAtFill);
  zel::host::CallObserver* previous = zel::host::setObserver(&vanishing);
  const zel::host::CallOutcome outcome = zel::host::callModule(entry, plan.outputCount, inputs);
  // vanishing is a local, so the host must stop pointing at it before this function returns.
  zel::host::setObserver(previous);

  std::string failure = checkOutcome(plan, expected, outcome);
  if (failure.empty() && zel::host::liveScratchBlocks() != 0) {
    failure = "scratch blocks of the call are still allocated";
  }
  // Cleanup runs after a fault as well, and before the ordinary call, which passes no stream
  // object and expects the switches at their defaults.
  zel::host::removeStream(liveId);
  zel::host::resetSwitches();
  zel::host::reseedDefaultStream(0);
  if (failure.empty()) {
    failure = checkOrdinaryCall(entry);
  }
  return failure;
}

}  // namespace lotpick::reliability
