// What the host lets a program see of a module call as it runs. Nothing is observed while no
// observer is installed, so the normal path pays one null test per event.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::host {

class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual void onCalloc(std::size_t /*count*/, std::size_t /*size*/) {}
  // A fill of `count` variates from a stream: its registry id, or 0 for the default stream.
  virtual void onFill(std::uint64_t /*streamId*/, std::uint32_t /*count*/) {}
  virtual void onFind(std::uint64_t /*id*/) {}
  virtual void onDeref(bool /*live*/) {}
  virtual void onErrMsg(int /*number*/) {}
};

// Installs (or, with null, removes) the observer; returns the previous one.
CallObserver* setObserver(CallObserver* observer);

}  // namespace zel::host
