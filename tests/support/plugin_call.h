// Calling the built plug-in as the host does: loaded with dlopen, called through its entry point,
// its errors caught in the host. Link lotpick_test_plugin (tests/support/CMakeLists.txt).
#pragma once

#include "module/errors/msg_id_error.h"
#include "tests/support/error_catching.h"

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
using Error = error_catching::ExactError<M>;

// The plug-in, loaded once for the test program from the path that the build compiled in.
const zel::host::LoadedModule& plugin();

// Its entry point, for calls made through zel::host::callModule directly.
inline zel::host::EntryPoint pluginEntry() { return plugin().entry(); }

zel::host::CallOutcome callPlugin(int outputCount, std::initializer_list<const vxArray*> inputs);

using error_catching::caughtAs;

// What left a call, named for the tables: "none", a message class ("KTooLarge"),
// "NullResource", "StandardError 2", "Reported lotpick:KTooLarge" or "other".
std::string errorKind(const std::exception_ptr& error);

// The elements of a call's output row.
std::vector<double> rowOf(const zel::host::CallOutcome& outcome);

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
