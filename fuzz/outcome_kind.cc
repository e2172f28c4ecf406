#include "fuzz/outcome_kind.h"

#include <tarvo/lotpick/messages.h>
#include <vx/array_api.h>
#include <zelhost/call_failure.h>

#include <array>
#include <string>
#include <utility>

namespace lotpick::reliability {
namespace {

// The message kinds by catalog identifier, read from the catalog itself so that a renamed entry
// cannot drift from this table.
OutcomeKind kindOfIdentifier(const std::string& identifier) {
  using namespace tarvo::lotpick;
  const std::array<std::pair<std::string, OutcomeKind>, 8> kinds{{
      {InvalidHandle().identifier(), OutcomeKind::InvalidHandle},
      {InputWType().identifier(), OutcomeKind::InputWType},
      {InputKType().identifier(), OutcomeKind::InputKType},
      {OutputSize().identifier(), OutcomeKind::OutputSize},
      {KTooLarge().identifier(), OutcomeKind::KTooLarge},
      {NegativeWeight().identifier(), OutcomeKind::NegativeWeight},
      {PosWeights().identifier(), OutcomeKind::PosWeights},
      {BinaryTreeAlgorithmFailed().identifier(), OutcomeKind::BinaryTreeAlgorithmFailed},
  }};
  for (const auto& [known, kind] : kinds) {
    if (known == identifier) {
      return kind;
    }
  }
  return OutcomeKind::Unexpected;
}

OutcomeKind kindOfStandardError(int number) {
  switch (number) {
    case vxErrTooManyOutputs:
      return OutcomeKind::TooManyOutputs;
    case vxErrTooFewInputs:
      return OutcomeKind::TooFewInputs;
    default:
      return OutcomeKind::Unexpected;
  }
}

}  // namespace

Outcome classify(const std::exception_ptr& error) {
  if (!error) {
    return {};
  }
  const zel::host::CallFailure failure = zel::host::describeFailure(error);
  switch (failure.kind) {
    case zel::host::FailureKind::ModuleError:
      return {kindOfIdentifier(failure.identifier), failure.route == zel::host::ErrorRoute::Reported
                                                        ? ErrorChannel::Reported
                                                        : ErrorChannel::Thrown};
    case zel::host::FailureKind::StreamGone:
      return {OutcomeKind::NullResource, ErrorChannel::None};
    case zel::host::FailureKind::StandardError:
      return {kindOfStandardError(failure.number), ErrorChannel::None};
    case zel::host::FailureKind::ReplayExhausted:
    case zel::host::FailureKind::Interrupted:
    case zel::host::FailureKind::HostError:
    case zel::host::FailureKind::OutOfMemory:
      // The plan predicts only a replay that runs out; any other host failure is a mismatch.
      return {OutcomeKind::HostFailure, ErrorChannel::None};
    case zel::host::FailureKind::Unknown:
      return {OutcomeKind::Unexpected, ErrorChannel::None};
  }
  return {OutcomeKind::Unexpected, ErrorChannel::None};
}

const char* nameOf(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Returned:
      return "returned";
    case OutcomeKind::TooManyOutputs:
      return "standard error 3";
    case OutcomeKind::TooFewInputs:
      return "standard error 2";
    case OutcomeKind::InvalidHandle:
      return "InvalidHandle";
    case OutcomeKind::InputWType:
      return "InputWType";
    case OutcomeKind::InputKType:
      return "InputKType";
    case OutcomeKind::OutputSize:
      return "OutputSize";
    case OutcomeKind::KTooLarge:
      return "KTooLarge";
    case OutcomeKind::NegativeWeight:
      return "NegativeWeight";
    case OutcomeKind::PosWeights:
      return "PosWeights";
    case OutcomeKind::BinaryTreeAlgorithmFailed:
      return "BinaryTreeAlgorithmFailed";
    case OutcomeKind::NullResource:
      return "NullResourceException";
    case OutcomeKind::HostFailure:
      return "host failure";
    case OutcomeKind::Unexpected:
      return "unexpected error";
  }
  return "?";
}

}  // namespace lotpick::reliability
