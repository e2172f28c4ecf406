// Ending a running module call early, from a signal handler: the front end's way to honour Ctrl-C.
#pragma once

#include <zelhost/host_errors.h>

#include <atomic>

namespace zel::host {

// What a fill raises when the watched flag is set: the call ends there, and its scratch blocks
// and arrays are reclaimed as for any failed call.
class CallInterrupted : public HostError {
 public:
  using HostError::HostError;
};

// A flag that a signal handler may set: std::atomic<bool> is lock-free here, so storing to it is
// safe in a handler.
using InterruptFlag = std::atomic<bool>;
static_assert(InterruptFlag::is_always_lock_free);

// Watches `flag` (null: none) from now on: every fill of a call, before it draws a variate, raises
// a CallInterrupted while the flag is set. The host only reads the flag; the front end sets and
// clears it. Returns the flag watched before. Like the observer, it belongs to the thread that
// holds the host (set it around a call, on the call's thread).
const InterruptFlag* watchInterrupt(const InterruptFlag* flag);

}  // namespace zel::host
