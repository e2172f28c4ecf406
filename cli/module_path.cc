#include "cli/module_path.h"

#include <filesystem>
#include <system_error>

#ifndef LOTPICK_MODULE_DIR_FROM_BIN
#error "LOTPICK_MODULE_DIR_FROM_BIN must name the installed module's directory relative to bin/"
#endif

namespace lotpick::cli {

std::string defaultModulePath() {
  namespace fs = std::filesystem;
  constexpr const char* kModuleFile = "lotpick.zelmod";
  std::error_code ec;
  // /proc/self/exe is the command's own file, wherever it was started from.
  const fs::path commandDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  const fs::path beside = commandDir / kModuleFile;
  if (!ec && fs::exists(beside, ec)) {
    return beside.string();
  }
  return (commandDir / LOTPICK_MODULE_DIR_FROM_BIN / kModuleFile).lexically_normal().string();
}

}  // namespace lotpick::cli
