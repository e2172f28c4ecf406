// No call, failed or not, leaves memory behind: every heap block that the host allocates for a
// call (scratch, arrays, errors, retired streams) is freed by the time the call's effects are
// gone. Counted by replacing the global allocation functions for this program.
#include "fuzz/call_check.h"
#include "fuzz/call_plan.h"
#include "tests/support/plugin_call.h"

#include <gtest/gtest.h>
#include <zelhost/arrays.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Blocks, not bytes, allocated and not yet freed, over all threads. Constant initialization makes
// it zero before a dynamic initializer can allocate.
std::atomic<long> liveBlocks{0};

}  // namespace

// The count rises only once malloc has succeeded, so a thrown bad_alloc leaves it alone. A request
// for zero bytes takes one byte, since malloc(0) may return null and would pass for exhausted
// memory.
void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept {
  // Deleting null is legal and matches no counted allocation; without this return the count would
  // sink below the real number of blocks.
  if (block == nullptr) return;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }

namespace lotpick::reliability {
namespace {

using plugin_test::pluginEntry;

std::vector<std::uint8_t> doubles(const std::vector<double>& values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(double));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

ArraySpec row(const std::vector<double>& values) {
  ArraySpec spec;
  spec.dims = {1, values.size()};
  spec.data = doubles(values);
  return spec;
}

// `variates` is how many values of 0.5 the plan holds; ReplayRunsOut passes 1 with k = 3, fewer
// than one per draw.
CallPlan plan(int inputCount, ArraySpec w, double k, std::size_t variates) {
  CallPlan p;
  p.inputCount = inputCount;
  p.w = std::move(w);
  p.k.data = doubles({k});
  p.variates.assign(variates, 0.5);
  return p;
}

struct MemoryCase {
  const char* name;
  CallPlan plan;
};

std::vector<MemoryCase> cases() {
  std::vector<MemoryCase> all;
  all.push_back({"Drawn", plan(2, row({1, 2, 3, 4}), 3, 3)});
  all.push_back({"DrawnFromAStream", plan(3, row({1, 2, 3, 4}), 4, 4)});
  all.push_back({"TooManyOutputs", plan(2, row({1, 2}), 1, 1)});
  all.back().plan.outputCount = 2;
  all.push_back({"InvalidHandle", plan(3, row({1, 2}), 1, 1)});
  all.back().plan.idPatch = StreamIdPatch::Zero;
  all.push_back({"KTooLarge", plan(2, row({1, 2}), 3, 3)});
  all.push_back({"NegativeWeight", plan(2, row({1, -2}), 1, 1)});
  // Two elements allow k = 2, unlike the 3 of KTooLarge, but only one weight is positive, so a
  // second draw has nothing left to take.
  all.push_back({"PosWeightsThrownByTheModule", plan(2, row({0, 2}), 2, 2)});
  all.back().plan.channelReturns = true;
  all.push_back({"TreeFailureOnNaN", plan(2, row({1, NAN, 2}), 1, 1)});
  all.push_back({"ReplayRunsOut", plan(3, row({1, 2, 3}), 3, 1)});
  all.push_back({"StreamVanishesAtAFill", plan(3, row(std::vector<double>(200, 1.0)), 150, 150)});
  all.back().plan.derefRecordsResource = false;
  all.back().plan.vanishAtFill = 0;
  return all;
}

TEST(HostMemory, TheCountSeesTheHostsAllocations) {
  const long before = liveBlocks.load();
  // Held by name so that its blocks are still live at the comparison. If the count missed the
  // host's allocations, the equality in the next test would hold without proving anything.
  const zel::host::ArrayPtr array = zel::host::makeDoubleScalar(1);
  EXPECT_GT(liveBlocks.load(), before);
}

TEST(HostMemory, NoCallLeavesABlockBehind) {
  for (const MemoryCase& c : cases()) {
    // Once to let every lazily grown structure (registries, caches) reach its size.
    ASSERT_EQ(checkCall(pluginEntry(), c.plan), "") << c.name;
    const long before = liveBlocks.load();
    const std::string failure = checkCall(pluginEntry(), c.plan);
    // Read before the expectations, so that their own allocations stay out of it. `failure` is
    // still alive here, and a long message can itself raise the count.
    const long after = liveBlocks.load();
    EXPECT_EQ(failure, "") << c.name;
    EXPECT_EQ(after, before) << c.name << ": blocks left behind by one call";
  }
}

}  // namespace
}  // namespace lotpick::reliability
