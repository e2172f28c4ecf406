// The host's random-number library: the stream interface and its one fill path, which every
// stream's draws pass (the streams themselves, the default one among them, are in streams.cc).
#include "calls/call_scope.h"

#include <hostrandom/randstream.h>
#include <zelhost/interrupt.h>

#include <utility>

contextmgr::ResourceManager<randstream> knownRandstreams;

namespace zel::host {
namespace {

// Read by every fill; written only by the thread that holds the host.
const InterruptFlag* watched = nullptr;

// Out of line, so that the fill's normal path stays a load and a test.
[[noreturn]] __attribute__((noinline, cold)) void raiseInterrupted() {
  throw CallInterrupted("the call was interrupted (a pending interrupt was seen at a fill)");
}

}  // namespace

const InterruptFlag* watchInterrupt(const InterruptFlag* flag) {
  const detail::ThreadClaim claim("watchInterrupt");
  return std::exchange(watched, flag);
}

}  // namespace zel::host

randstream::~randstream() = default;

// Every fill passes here, so the counts and the observer see each one with its stream, and a
// pending interrupt ends the call before the fill draws anything: the stream does not advance.
// The check costs a load and a test per fill, not per variate.
template <>
void randstream::randuFcn<double>(double* out, std::uint32_t count) {
  if (zel::host::watched != nullptr && zel::host::watched->load(std::memory_order_relaxed))
      [[unlikely]] {
    zel::host::raiseInterrupted();
  }
  zel::host::detail::callStats.fills += 1;
  zel::host::detail::callStats.variates += count;
  zel::host::detail::notify(&zel::host::CallObserver::onFill, id_, count);
  generate(out, count);
}
