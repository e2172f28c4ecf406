// The built plug-in, loaded with dlopen as the host loads it, once per test program.
#pragma once

#include <zelhost/module_loader.h>

namespace lotpick::reliability {

inline zel::host::EntryPoint pluginEntry() {
  static const zel::host::LoadedModule loaded(LOTPICK_PLUGIN_PATH);
  return loaded.entry();
}

}  // namespace lotpick::reliability
