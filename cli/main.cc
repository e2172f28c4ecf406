// lotpick: draws a weighted sample without replacement by loading the lotpick module and calling
// it as the host does.
#include "cli/module_path.h"
#include "cli/options.h"
#include "cli/readers/input_error.h"
#include "cli/run_command.h"

#include <zelhost/module_loader.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <span>

#ifndef LOTPICK_VERSION
#error "LOTPICK_VERSION must be defined by the build"
#endif

namespace {

using namespace lotpick::cli;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;
// The terms of the top-level LICENSE file, which the install puts beside the documentation.
constexpr const char* kCopyright = "Copyright (c) 2026 the lotpick developers; MIT License";

// Help and version text go out like rows: a write that fails (a full disk) is an error.
int flushedOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "lotpick: cannot write to standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return kFailed;
  }
  return 0;
}

// --version names the module that a run would load, once it has loaded it: a version line for a
// module that is not there would say that all is well.
int printVersion(const Options& options) {
  const std::string path = options.modulePath.value_or(defaultModulePath());
  const zel::host::LoadedModule module(loadablePath(path));
  std::printf("lotpick %s\n%s\nmodule: %s\n", LOTPICK_VERSION, kCopyright, path.c_str());
  return flushedOutput();
}

int run(std::span<const char* const> arguments) {
  Options options;
  try {
    options = parseOptions(arguments);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "lotpick: %s\nTry 'lotpick --help' for more information.\n", e.what());
    return kUsageError;
  }
  switch (options.action) {
    case Action::Help:
      std::fputs(helpText().c_str(), stdout);
      return flushedOutput();
    case Action::Version:
      return printVersion(options);
    case Action::Run:
      break;
  }
  return runCommand(std::move(options));
}

}  // namespace

int main(int argc, char* argv[]) {
  // Nothing may end the command without a message: running out of memory anywhere, or any other
  // failure that no step reported itself, is an error that says so.
  try {
    return run(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  } catch (const std::bad_alloc&) {
    std::fputs("lotpick: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lotpick: %s\n", e.what());
  } catch (...) {
    std::fputs("lotpick: an unknown error\n", stderr);
  }
  return kFailed;
}
