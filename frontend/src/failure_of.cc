/*
 * Turns whatever ended a call into one Failure value, so that callers get data instead of an
 * exception. failureOf first tries the keys library's own exceptions and hands the rest to the
 * host, whose description it copies field by field. The makers at the end build failures without
 * an exception, and failureOf reuses two of them for the keys library's cases.
 */
#include "failure_of.h"

#include <zelhost/call_failure.h>

#include <cassert>

namespace lotpick::frontend {
namespace {

FailureKind kindOf(zel::host::FailureKind kind) {
  switch (kind) {
    case zel::host::FailureKind::ModuleError:
      return FailureKind::Refused;
    case zel::host::FailureKind::StandardError:
      return FailureKind::StandardError;
    case zel::host::FailureKind::StreamGone:
      return FailureKind::StreamGone;
    case zel::host::FailureKind::ReplayExhausted:
      return FailureKind::ReplayExhausted;
    case zel::host::FailureKind::Interrupted:
      return FailureKind::Interrupted;
    case zel::host::FailureKind::HostError:
      return FailureKind::HostError;
    case zel::host::FailureKind::OutOfMemory:
      return FailureKind::OutOfMemory;
    case zel::host::FailureKind::Unknown:
      return FailureKind::Unknown;
  }
  // With no default above, a compiler can warn of an enumerator left out; this return takes a
  // value outside the enumeration.
  return FailureKind::Unknown;
}

// The keys library's own failures, which are none of the host's errors: a refusal of an error
// kind, or an interruption.
std::optional<Failure> keysFailureOf(const std::exception_ptr& error) {
  // An exception_ptr does not show its type, so the error is thrown again and sorted by the catch
  // clauses. It must not be null.
  try {
    std::rethrow_exception(error);
  } catch (const keys::Refusal& refused) {
    return refusal(refused.kind());
  } catch (const keys::Interrupted&) {
    return interruptedFailure();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

Failure failureOf(const std::exception_ptr& error) {
  assert(error);
  if (std::optional<Failure> keysFailure = keysFailureOf(error)) {
    // refusal and interruptedFailure leave cause unset, so it is added here.
    keysFailure->cause = error;
    return *keysFailure;
  }
  Failure failure;
  failure.cause = error;
  const zel::host::CallFailure described = zel::host::describeFailure(error);
  failure.kind = kindOf(described.kind);
  failure.identifier = described.identifier;
  failure.text = described.text;
  failure.number = described.number;
  // For the other kinds the identifier is not looked up and errorKind stays unset.
  if (failure.kind == FailureKind::Refused) {
    failure.errorKind = kinds::kindOfIdentifier(described.identifier);
  }
  return failure;
}

Failure refusal(kinds::ErrorKind kind) {
  Failure failure;
  failure.kind = FailureKind::Refused;
  failure.errorKind = kind;
  const kinds::KindEntry& entry = kinds::entryOf(kind);
  failure.identifier = entry.identifier;
  failure.text = entry.text;
  return failure;
}

Failure interruptedFailure() {
  Failure failure;
  failure.kind = FailureKind::Interrupted;
  failure.text = "the call was interrupted";
  return failure;
}

Failure hostFailure(std::string text) {
  Failure failure;
  failure.kind = FailureKind::HostError;
  failure.text = std::move(text);
  return failure;
}

}  // namespace lotpick::frontend
