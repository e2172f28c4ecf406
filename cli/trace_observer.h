// The host events of a call, printed on standard error as the call runs (--trace).
#pragma once

#include <zelhost/observer.h>

namespace lotpick::cli {

// Each event is one line beginning "trace: ": "vxCalloc COUNT SIZE", "fill COUNT",
// "find ID", "deref live|null" and "vxErrMsg NUMBER".
class TraceObserver final : public zel::host::CallObserver {
 public:
  void onCalloc(std::size_t count, std::size_t size) override;
  void onFill(std::uint64_t streamId, std::uint32_t count) override;
  void onFind(std::uint64_t id) override;
  void onDeref(bool live) override;
  void onErrMsg(int number) override;
};

}  // namespace lotpick::cli
