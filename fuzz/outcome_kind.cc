/*
 * Turns whatever left a module call into one outcome that checks can compare and print. The host
 * library first describes the exception; the failure's kind then picks the outcome, with the
 * identifier deciding for module errors and the number for standard errors. The cases for module
 * kinds expand from the same list that fills the enum, so a kind added there needs no edit here.
 */
#include "fuzz/outcome_kind.h"

#include <vx/array_api.h>
#include <zelhost/call_failure.h>

#include <optional>
#include <string>

namespace lotpick::reliability {
namespace {

// The message kinds by catalog identifier, from the one list of kinds.
OutcomeKind kindOfIdentifier(const std::string& identifier) {
  const std::optional<kinds::ErrorKind> kind = kinds::kindOfIdentifier(identifier);
  // An identifier outside the list becomes Unexpected, for which isModuleKind is false.
  return kind ? outcomeOf(*kind) : OutcomeKind::Unexpected;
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

OutcomeKind outcomeOf(kinds::ErrorKind kind) {
  switch (kind) {
#define LOTPICK_ERROR_KIND(Name) \
  case kinds::ErrorKind::Name:   \
    return OutcomeKind::Name;
#include <kinds/kind_names.inc>
#undef LOTPICK_ERROR_KIND
  }
  return OutcomeKind::Unexpected;
}

bool isModuleKind(OutcomeKind kind) {
  switch (kind) {
// The list expands to case labels with no statements between them, so they all fall through to the
// one return true.
#define LOTPICK_ERROR_KIND(Name) case OutcomeKind::Name:
#include <kinds/kind_names.inc>
#undef LOTPICK_ERROR_KIND
    return true;
    default:
      return false;
  }
}

Outcome classify(const std::exception_ptr& error) {
  // Returning early keeps a null pointer from describeFailure; the default Outcome is Returned
  // with channel None.
  if (!error) {
    return {};
  }
  const zel::host::CallFailure failure = zel::host::describeFailure(error);
  switch (failure.kind) {
    case zel::host::FailureKind::ModuleError:
      // Only this case sets a channel, and it does so even when the identifier is unknown, so
      // Unexpected can also carry Reported or Thrown.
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

// Every result is a string literal, so callers may keep the pointer and free nothing.
const char* nameOf(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Returned:
      return "returned";
    case OutcomeKind::TooManyOutputs:
      return "standard error 3";
    case OutcomeKind::TooFewInputs:
      return "standard error 2";
#define LOTPICK_ERROR_KIND(Name) \
  case OutcomeKind::Name:        \
    return #Name;
#include <kinds/kind_names.inc>
#undef LOTPICK_ERROR_KIND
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
