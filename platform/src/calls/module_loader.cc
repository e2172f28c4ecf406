// Loading a module from its shared library.
#include <zelhost/host_errors.h>
#include <zelhost/module_loader.h>

#include <dlfcn.h>

namespace zel::host {
namespace {

std::string loaderMessage() {
  const char* message = dlerror();
  return message != nullptr ? message : "no message from the loader";
}

}  // namespace

// Local binding keeps two modules' symbols apart; binding now reports a missing symbol here and
// not in the middle of a call.
LoadedModule::LoadedModule(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw HostError("cannot load module '" + path + "': " + loaderMessage());
  }
  dlerror();
  void* symbol = dlsym(handle_, "zelFunction");
  if (symbol == nullptr) {
    const std::string message = loaderMessage();
    dlclose(handle_);
    throw HostError("module '" + path + "' has no entry point zelFunction: " + message);
  }
  entry_ = reinterpret_cast<EntryPoint>(symbol);
}

LoadedModule::~LoadedModule() { dlclose(handle_); }

}  // namespace zel::host
