#include "tests/support/plugin_call.h"

namespace plugin_test {

const zel::host::LoadedModule& plugin() {
  static const zel::host::LoadedModule loaded(LOTPICK_PLUGIN_PATH);
  return loaded;
}

zel::host::CallOutcome callPlugin(int outputCount, std::initializer_list<const vxArray*> inputs) {
  const std::vector<const vxArray*> slots(inputs);
  return zel::host::callModule(plugin().entry(), outputCount, slots);
}

std::string errorKind(const std::exception_ptr& error) {
  using namespace tarvo::lotpick;
  if (!error) return "none";
  if (caughtAs<Error<InvalidHandle>>(error)) return "InvalidHandle";
  if (caughtAs<Error<InputWType>>(error)) return "InputWType";
  if (caughtAs<Error<InputKType>>(error)) return "InputKType";
  if (caughtAs<Error<OutputSize>>(error)) return "OutputSize";
  if (caughtAs<Error<KTooLarge>>(error)) return "KTooLarge";
  if (caughtAs<Error<NegativeWeight>>(error)) return "NegativeWeight";
  if (caughtAs<Error<PosWeights>>(error)) return "PosWeights";
  if (caughtAs<Error<BinaryTreeAlgorithmFailed>>(error)) return "BinaryTreeAlgorithmFailed";
  try {
    std::rethrow_exception(error);
  } catch (const contextmgr::NullResourceException&) {
    return "NullResource";
  } catch (const zel::host::StandardError& e) {
    return "StandardError " + std::to_string(e.number());
  } catch (const zel::host::ReportedError& e) {
    return "Reported " + e.identifier();
  } catch (...) {
    return "other";
  }
}

std::vector<double> rowOf(const zel::host::CallOutcome& outcome) {
  const std::span<const double> values = zel::host::doublesOf(outcome.output.get());
  return {values.begin(), values.end()};
}

}  // namespace plugin_test
