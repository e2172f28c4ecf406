/*
 * Runs the plug-in through its entry point and turns what comes back into plain values that a test
 * can compare. One loaded module serves the calls made here; an outcome's output becomes a vector
 * through rowOf, and a caught error becomes a short name through errorKind.
 */
#include "tests/support/plugin_call.h"

#include <zelhost/call_failure.h>

namespace plugin_test {

const zel::host::LoadedModule& plugin() {
  // Loaded on the first call and kept until the program ends, so the returned reference stays
  // valid between tests.
  static const zel::host::LoadedModule loaded(LOTPICK_PLUGIN_PATH);
  return loaded;
}

zel::host::CallOutcome callPlugin(int outputCount, std::initializer_list<const vxArray*> inputs) {
  const std::vector<const vxArray*> slots(inputs);
  return zel::host::callModule(plugin().entry(), outputCount, slots);
}

std::string errorKind(const std::exception_ptr& error) {
  using namespace tarvo::lotpick;
  // This has to come first: caughtAs rethrows the pointer, and rethrowing a null one is undefined
  // behavior.
  if (!error) {
    return "none";
  }
  if (caughtAs<Error<InvalidHandle>>(error)) {
    return "InvalidHandle";
  }
  if (caughtAs<Error<InputWType>>(error)) {
    return "InputWType";
  }
  if (caughtAs<Error<InputKType>>(error)) {
    return "InputKType";
  }
  if (caughtAs<Error<OutputSize>>(error)) {
    return "OutputSize";
  }
  if (caughtAs<Error<KTooLarge>>(error)) {
    return "KTooLarge";
  }
  if (caughtAs<Error<NegativeWeight>>(error)) {
    return "NegativeWeight";
  }
  if (caughtAs<Error<PosWeights>>(error)) {
    return "PosWeights";
  }
  if (caughtAs<Error<BinaryTreeAlgorithmFailed>>(error)) {
    return "BinaryTreeAlgorithmFailed";
  }
  // The module's classes are told apart by exact type above; the rest by the host's description.
  const zel::host::CallFailure failure = zel::host::describeFailure(error);
  switch (failure.kind) {
    case zel::host::FailureKind::StreamGone:
      return "NullResource";
    case zel::host::FailureKind::StandardError:
      return "StandardError " + std::to_string(failure.number);
    case zel::host::FailureKind::ModuleError:
      if (failure.route == zel::host::ErrorRoute::Reported) {
        return "Reported " + failure.identifier;
      }
      break;  // thrown, but of no class above
    default:
      break;
  }
  return "other";
}

// Copies the elements out of the span, so the result stays usable after the outcome is gone.
std::vector<double> rowOf(const zel::host::CallOutcome& outcome) {
  const std::span<const double> values = zel::host::doublesOf(outcome.output.get());
  return {values.begin(), values.end()};
}

}  // namespace plugin_test
