#include "host_session.h"

#include <zelhost/host_errors.h>
#include <zelhost/module_loader.h>

#include <cassert>
#include <cstring>
#include <memory>

namespace lotpick::python {
namespace {

std::unique_ptr<zel::host::LoadedModule>& plugin() {
  static std::unique_ptr<zel::host::LoadedModule> loaded;
  return loaded;
}

// Element numbers are 1-based doubles; numpy's indices are 0-based int64 of the same width, so
// the row is rewritten where it lies and needs no second buffer. memcpy keeps the reinterpreting
// within the rules; the loop costs one conversion per element.
void toZeroBasedIndices(vxArray* row) {
  static_assert(sizeof(double) == sizeof(std::int64_t));
  const std::span<std::byte> bytes = zel::host::bytesOf(row);
  for (std::size_t at = 0; at + sizeof(double) <= bytes.size(); at += sizeof(double)) {
    double number = 0;
    std::memcpy(&number, bytes.data() + at, sizeof number);
    assert(number >= 1);
    const std::int64_t index = static_cast<std::int64_t>(number) - 1;
    std::memcpy(bytes.data() + at, &index, sizeof index);
  }
}

// The host watches the flag for the one call, however it ends.
class InterruptWatched {
 public:
  explicit InterruptWatched(const zel::host::InterruptFlag* flag) {
    zel::host::watchInterrupt(flag);
  }
  ~InterruptWatched() { zel::host::watchInterrupt(nullptr); }
  InterruptWatched(const InterruptWatched&) = delete;
  InterruptWatched& operator=(const InterruptWatched&) = delete;
};

}  // namespace

std::mutex& hostLock() {
  static std::mutex lock;
  return lock;
}

void loadPlugin(const std::string& path) {
  if (!plugin()) {
    plugin() = std::make_unique<zel::host::LoadedModule>(path);
  }
}

CallResult callPlugin(int outputCount, const vxArray* w, const vxArray* k,
                      std::optional<std::uint64_t> streamId,
                      const zel::host::InterruptFlag* interrupt) {
  const zel::host::ArrayPtr streamObject =
      streamId ? zel::host::makeStreamObject(*streamId) : nullptr;
  std::vector<const vxArray*> inputs;
  if (streamObject) {
    inputs.push_back(streamObject.get());
  }
  inputs.push_back(w);
  inputs.push_back(k);

  const std::lock_guard<std::mutex> held(hostLock());
  if (!plugin()) {
    throw zel::host::HostError("the lotpick plug-in is not loaded");
  }
  const InterruptWatched watched(interrupt);
  zel::host::CallOutcome outcome = zel::host::callModule(plugin()->entry(), outputCount, inputs);
  if (outcome.error) {
    return {nullptr, outcome.error};
  }
  if (!outcome.output) {
    return {nullptr,
            std::make_exception_ptr(zel::host::HostError("the module returned without an output"))};
  }
  toZeroBasedIndices(outcome.output.get());
  return {std::move(outcome.output), nullptr};
}

}  // namespace lotpick::python
