// The host's behaviour switches.
#include <zelhost/switches.h>

#include <cstdlib>
#include <cstring>

namespace zel::host {
namespace {

Switches startingSwitches() {
  Switches start;
  const char* scratch = std::getenv("ZELHOST_SCRATCH");
  // Only the exact value "calloc" has an effect; unset or different, the default stays.
  if (scratch != nullptr && std::strcmp(scratch, "calloc") == 0) {
    start.scratchMemory = ScratchMemory::Calloc;
  }
  return start;
}

}  // namespace

Switches& switches() {
  static Switches current = startingSwitches();
  return current;
}

// Reads the environment again and assigns in place, so references from switches() stay valid.
void resetSwitches() { switches() = startingSwitches(); }

}  // namespace zel::host
