#include "cli/module_path.h"

#include <zelhost/host_errors.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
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

std::string loadablePath(const std::string& path) {
  if (path.empty()) {
    // The loader takes an empty name for the program itself, which has no entry point.
    throw zel::host::HostError("the module is missing: --module was given an empty path");
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw zel::host::HostError("the module is missing: '" + path + "': " + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    throw zel::host::HostError("the module is missing: '" + path + "' is a directory");
  }
  return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace lotpick::cli
