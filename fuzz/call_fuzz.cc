// Fuzz target: one whole host call of the built plug-in per input, checked by call_check, and
// the keys method on the same weights, checked by keys_check.
#include "fuzz/call_check.h"
#include "fuzz/call_plan.h"
#include "fuzz/keys_check.h"

#include <zelhost/module_loader.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zel::host::LoadedModule plugin(LOTPICK_PLUGIN_PATH);
  const lotpick::reliability::CallPlan plan = lotpick::reliability::decodeCallPlan(data, size);
  std::string failure = lotpick::reliability::checkCall(plugin.entry(), plan);
  if (failure.empty()) {
    failure = lotpick::reliability::checkKeys(plan);
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "call check failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
