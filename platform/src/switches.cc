// The host's behaviour switches.
#include <zelhost/switches.h>

namespace zel::host {

Switches& switches() {
  static Switches current;
  return current;
}

void resetSwitches() { switches() = Switches{}; }

}  // namespace zel::host
