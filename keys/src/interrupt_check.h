// The check of a call's interrupt flag, made between blocks of work.
#pragma once

#include <lotpick/keys.h>

#include <atomic>

namespace lotpick::keys {

// Ends the call with Interrupted when its flag is set. A relaxed load: the flag carries no data,
// and a set seen one block late costs a block's time.
inline void checkInterrupt(InterruptFlag interrupt) {
  if (interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) {
    throw Interrupted{};
  }
}

}  // namespace lotpick::keys
