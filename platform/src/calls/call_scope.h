// The state of the module call that is running, if any. Internal to the host.
//
// The host runs one module call at a time on its own thread; calls do not nest, and a call from
// another thread while one runs is refused (thread_claim.h).
#pragma once

#include <zelhost/arrays.h>
#include <zelhost/call.h>
#include <zelhost/observer.h>

#include "calls/thread_claim.h"
#include "memory/scratch_allocator.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace zel::host::detail {

// Owns everything a call allocates through the host. Made by callModule and runAsCall; its
// destructor reclaims it all, whichever way the call ended.
class CallScope {
 public:
  // Raises a HostError when a call is already running, on this thread or another.
  explicit CallScope(const char* function);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  void* allocateScratch(std::size_t bytes);
  vxArray* adopt(ArrayPtr array);
  // Takes back an array that the call created, or null when the call did not create it.
  ArrayPtr release(vxArray* array);
  // Keeps the object alive until the call ends.
  void keepUntilEnd(std::shared_ptr<void> object);

  [[nodiscard]] std::size_t scratchBlocks() const noexcept { return scratch_.size(); }

 private:
  ThreadClaim claim_;  // first: nothing of the host is touched before the host is this thread's
  std::vector<ScratchBlock> scratch_;
  std::vector<ArrayPtr> created_;
  std::vector<std::shared_ptr<void>> keptAlive_;
};

// The running call, or null; null also on a thread other than the call's.
CallScope* currentCall() noexcept;
// The running call; raises a HostError naming `function` when none is running on this thread.
CallScope& requireCall(const char* function);

// Counts of the running call. Bumped unconditionally (outside a call they count nothing that is
// read), so that counting costs one increment and no branch.
extern CallStats callStats;

// The installed observer, or null.
extern CallObserver* observer;

// Reports one event to the observer, if one is installed: one null test when none is.
template <class... Params, class... Values>
void notify(void (CallObserver::*event)(Params...), Values... values) {
  if (observer != nullptr) {
    (observer->*event)(values...);
  }
}

}  // namespace zel::host::detail
