// Running module calls, and what a call owns while it runs.
#include "calls/call_scope.h"

#include "memory/array_pool.h"

#include <zelhost/host_errors.h>
#include <zelhost/switches.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <string>

namespace zel::host {
namespace detail {
namespace {

// Read and written only by the thread that holds the host.
CallScope* running = nullptr;

// The blocks of the last call, kept for the next one.
ScratchCache& scratchCache() {
  static ScratchCache cache;
  return cache;
}

}  // namespace

CallStats callStats;

CallScope::CallScope(const char* function) : claim_(function) {
  if (running != nullptr) {
    throw HostError("a module call is already running; calls do not nest");
  }
  running = this;
  callStats = CallStats{};
}

// Streams removed or replaced during the call go first, then the call's arrays and blocks. The
// order matters only in that nothing of the call may be used afterwards.
CallScope::~CallScope() {
  assert(running == this);
  running = nullptr;
  keptAlive_.clear();
  created_.clear();
  scratchCache().keep(scratch_);
}

void* CallScope::allocateScratch(std::size_t bytes) {
  try {
    scratch_.push_back(scratchCache().take(bytes, switches().scratchMemory));
  } catch (const OutOfMemory& e) {
    throw OutOfMemory(std::string("vxCalloc: ") + e.what());
  }
  callStats.scratchBlocks += 1;
  callStats.scratchBytes += bytes;
  return scratch_.back().data();
}

vxArray* CallScope::adopt(ArrayPtr array) {
  created_.push_back(std::move(array));
  return created_.back().get();
}

ArrayPtr CallScope::release(vxArray* array) {
  auto found = std::find_if(created_.begin(), created_.end(),
                            [array](const ArrayPtr& a) { return a.get() == array; });
  if (found == created_.end()) {
    return nullptr;
  }
  ArrayPtr taken = std::move(*found);
  created_.erase(found);
  return taken;
}

void CallScope::keepUntilEnd(std::shared_ptr<void> object) {
  keptAlive_.push_back(std::move(object));
}

CallScope* currentCall() noexcept { return holdsHost() ? running : nullptr; }

CallScope& requireCall(const char* function) {
  if (currentCall() == nullptr) {
    throw HostError(std::string(function) +
                    " was called outside a module call; it works only while the host runs one, "
                    "on the call's thread");
  }
  return *running;
}

}  // namespace detail

CallOutcome callModule(EntryPoint entry, int outputCount, std::span<const vxArray* const> inputs) {
  if (inputs.size() > static_cast<std::size_t>(INT_MAX)) {
    throw HostError("callModule: too many inputs");
  }
  // The entry point's parameter is a non-const array of pointers; the module only reads it.
  std::vector<const vxArray*> inputSlots(inputs.begin(), inputs.end());
  std::vector<vxArray*> outputSlots(static_cast<std::size_t>(std::max(outputCount, 1)), nullptr);

  CallOutcome outcome;
  {
    detail::CallScope call("callModule");
    try {
      entry(outputCount, outputSlots.data(), static_cast<int>(inputSlots.size()),
            inputSlots.data());
    } catch (...) {
      outcome.error = std::current_exception();
    }
    if (outputSlots[0] != nullptr) {
      outcome.output = call.release(outputSlots[0]);
      if (!outcome.output && !outcome.error) {
        outcome.error = std::make_exception_ptr(HostError(
            "the module left an array in output slot 0 that it did not create in this call"));
      }
    }
    outcome.stats = detail::callStats;
  }
  return outcome;
}

CallOutcome runAsCall(const std::function<void()>& body) {
  CallOutcome outcome;
  {
    detail::CallScope call("runAsCall");
    try {
      body();
    } catch (...) {
      outcome.error = std::current_exception();
    }
    outcome.stats = detail::callStats;
  }
  return outcome;
}

void releaseScratchMemory() {
  const detail::ThreadClaim claim("releaseScratchMemory");
  if (detail::currentCall() == nullptr) {
    detail::scratchCache().clear();
  }
  detail::arrayPool().clear();
}

std::size_t liveScratchBlocks() {
  const detail::CallScope* call = detail::currentCall();
  return call != nullptr ? call->scratchBlocks() : 0;
}

}  // namespace zel::host
