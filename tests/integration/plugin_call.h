// Calling the built plug-in as the host does: loaded with dlopen, called through its entry point,
// its errors caught in the host.
#pragma once

#include "module/errors/msg_id_error.h"
#include "tests/integration/error_catching.h"

#include <gtest/gtest.h>
#include <zelhost/arrays.h>
#include <zelhost/call.h>
#include <zelhost/host_errors.h>
#include <zelhost/module_loader.h>
#include <zelhost/streams.h>
#include <zelhost/switches.h>

#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

namespace plugin_test {

template <class M>
using Error = fl::except::Exception<M, std::exception, void>;

// The plug-in, loaded once for the test program.
inline const zel::host::LoadedModule& plugin() {
  static const zel::host::LoadedModule loaded(LOTPICK_PLUGIN_PATH);
  return loaded;
}

inline zel::host::CallOutcome callPlugin(int outputCount,
                                         std::initializer_list<const vxArray*> inputs) {
  const std::vector<const vxArray*> slots(inputs);
  return zel::host::callModule(plugin().entry(), outputCount, slots);
}

using error_catching::caughtAs;

// What left a call, named for the tables: "none", a message class ("KTooLarge"),
// "NullResource", "StandardError 2", "Reported lotpick:KTooLarge" or "other".
inline std::string errorKind(const std::exception_ptr& error) {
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

// The elements of a call's output row.
inline std::vector<double> rowOf(const zel::host::CallOutcome& outcome) {
  const std::span<const double> values = zel::host::doublesOf(outcome.output.get());
  return {values.begin(), values.end()};
}

// Module errors arrive as the module's own objects (the channel returns), and every test starts
// from the host's defaults and a freshly seeded default stream.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::host::resetSwitches();
    zel::host::switches().errorChannel = zel::host::ChannelMode::Returns;
    zel::host::reseedDefaultStream(kSeed);
  }
  void TearDown() override { zel::host::resetSwitches(); }

  static constexpr std::uint64_t kSeed = 7;
};

}  // namespace plugin_test
