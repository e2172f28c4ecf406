// The host's owner thread.
#include "calls/thread_claim.h"

#include <zelhost/host_errors.h>

#include <atomic>
#include <string>
#include <thread>

namespace zel::host::detail {
namespace {

// The thread that holds the host; a default id when none does. Acquiring it orders everything
// the previous holder wrote to the host before what the new holder reads.
std::atomic<std::thread::id> owner{};
static_assert(std::atomic<std::thread::id>::is_always_lock_free);

}  // namespace

ThreadClaim::ThreadClaim(const char* function) {
  const std::thread::id self = std::this_thread::get_id();
  if (owner.load(std::memory_order_acquire) == self) {
    return;
  }
  std::thread::id none{};
  if (!owner.compare_exchange_strong(none, self, std::memory_order_acq_rel)) {
    throw HostError(std::string(function) +
                    ": refused: another thread is using the host (a module call or a change of "
                    "the streams is running there); the host is single-threaded, so call it from "
                    "one thread at a time");
  }
  claimed_ = true;
}

ThreadClaim::~ThreadClaim() {
  if (claimed_) {
    owner.store(std::thread::id{}, std::memory_order_release);
  }
}

bool holdsHost() noexcept {
  return owner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

}  // namespace zel::host::detail
