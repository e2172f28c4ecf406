// What one module call ended with, told apart by the error's type and identifier alone, so that
// the checks never depend on the module's own error classes.
#pragma once

#include <exception>

namespace lotpick::reliability {

enum class OutcomeKind {
  Returned,
  TooManyOutputs,  // host standard error 3
  TooFewInputs,    // host standard error 2
  InvalidHandle,
  InputWType,
  InputKType,
  OutputSize,
  KTooLarge,
  NegativeWeight,
  PosWeights,
  BinaryTreeAlgorithmFailed,
  NullResource,  // the registry's exception for a stream that is gone
  HostFailure,   // the host's own failure, e.g. a replay stream that ran out
  Unexpected,    // anything else: always a fault
};

// How a message-identified error reached the caller.
enum class ErrorChannel {
  None,      // not a message-identified error
  Reported,  // thrown by the host's error channel
  Thrown,    // thrown by the module after the channel returned
};

struct Outcome {
  OutcomeKind kind = OutcomeKind::Returned;
  ErrorChannel channel = ErrorChannel::None;
};

// Classifies what left a call; null means the call returned.
Outcome classify(const std::exception_ptr& error);

const char* nameOf(OutcomeKind kind);

}  // namespace lotpick::reliability
