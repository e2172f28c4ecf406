// Loading a module from its shared library, as the host does.
#pragma once

#include <zelhost/call.h>

#include <string>

namespace zel::host {

class LoadedModule {
 public:
  // Loads the shared library and looks up its entry point "zelFunction". A file that is missing,
  // not a shared library, or lacks the entry point raises a HostError that names the file.
  explicit LoadedModule(const std::string& path);
  // Unloads the library. An error that came out of the module has its type information there:
  // release every such error (CallOutcome::error) before the LoadedModule goes.
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  [[nodiscard]] EntryPoint entry() const noexcept { return entry_; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  EntryPoint entry_ = nullptr;
};

}  // namespace zel::host
