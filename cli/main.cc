// lotpick: draws a weighted sample without replacement by loading the lotpick module and calling
// it as the host does.
#include "cli/input_error.h"
#include "cli/module_path.h"
#include "cli/options.h"
#include "cli/run_command.h"

#include <cstdio>
#include <span>

#ifndef LOTPICK_VERSION
#error "LOTPICK_VERSION must be defined by the build"
#endif

int main(int argc, char* argv[]) {
  using namespace lotpick::cli;
  constexpr int kUsageError = 2;
  Options options;
  try {
    options =
        parseOptions(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "lotpick: %s\nTry 'lotpick --help' for more information.\n", e.what());
    return kUsageError;
  }
  switch (options.action) {
    case Action::Help:
      std::fputs(helpText().c_str(), stdout);
      return 0;
    case Action::Version:
      std::printf("lotpick %s\nmodule: %s\n", LOTPICK_VERSION,
                  options.modulePath.value_or(defaultModulePath()).c_str());
      return 0;
    case Action::Run:
      break;
  }
  return runCommand(options);
}
