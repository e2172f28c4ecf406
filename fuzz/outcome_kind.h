// What one module call ended with, told apart by the error's type and identifier alone, so that
// the checks never depend on the module's own error classes.
#pragma once

#include <lotpick/error_kinds.h>

#include <exception>

namespace lotpick::reliability {

enum class OutcomeKind {
  Returned,
  TooManyOutputs,  // host standard error 3
  TooFewInputs,    // host standard error 2
// The module's error kinds, each by its name (kinds/error_kinds.tsv).
#define LOTPICK_ERROR_KIND(Name) Name,
#include <kinds/kind_names.inc>
#undef LOTPICK_ERROR_KIND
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

// The outcome of a module error of the given kind.
OutcomeKind outcomeOf(kinds::ErrorKind kind);

// Whether the outcome is one of the module's error kinds.
bool isModuleKind(OutcomeKind kind);

// Classifies what left a call; null means the call returned.
Outcome classify(const std::exception_ptr& error);

const char* nameOf(OutcomeKind kind);

}  // namespace lotpick::reliability
