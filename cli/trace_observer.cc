#include "cli/trace_observer.h"

#include <cinttypes>
#include <cstdio>

namespace lotpick::cli {

void TraceObserver::onCalloc(std::size_t count, std::size_t size) {
  std::fprintf(stderr, "trace: vxCalloc %zu %zu\n", count, size);
}

void TraceObserver::onFill(std::uint64_t /*streamId*/, std::uint32_t count) {
  // The stream is told by the find and deref lines; a fill line is the count alone.
  std::fprintf(stderr, "trace: fill %" PRIu32 "\n", count);
}

void TraceObserver::onFind(std::uint64_t id) {
  std::fprintf(stderr, "trace: find %" PRIu64 "\n", id);
}

void TraceObserver::onDeref(bool live) {
  std::fprintf(stderr, "trace: deref %s\n", live ? "live" : "null");
}

void TraceObserver::onErrMsg(int number) { std::fprintf(stderr, "trace: vxErrMsg %d\n", number); }

}  // namespace lotpick::cli
