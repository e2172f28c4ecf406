// Module calls: scratch that is reclaimed however the call ends, the output slot, the arrays a
// call creates, and the counts kept for it.
#include <gtest/gtest.h>
#include <vx/array_api.h>
#include <zelhost/call.h>
#include <zelhost/host_errors.h>
#include <zelhost/switches.h>

#include <algorithm>
#include <cstring>

#include <stdexcept>
#include <vector>

namespace {

using namespace matrix::detail::noninlined::vx_array_api;
using zel::host::CallOutcome;

// What a test entry point sees of the call; entry points are plain functions, so they report here.
struct Seen {
  // Minus one means that the entry point has not run; zero is a count that a call can really pass.
  int outputCount = -1;
  int inputCount = -1;
  std::size_t liveBlocks = 0;
  vxArray* created = nullptr;
};
// Shared by the entry points and the tests, so a test that reads it resets it before its call.
Seen seen;

void allocateThenReturn(int outputCount, vxArray* outputs[], int inputCount, const vxArray*[]) {
  seen.outputCount = outputCount;
  seen.inputCount = inputCount;
  // Three times eight is 24 bytes. The request for zero bytes after it adds no bytes but still
  // counts as a block, hence the expected 2 blocks and 24 bytes.
  vxCalloc(3, 8);
  vxCalloc(0, 4);
  seen.liveBlocks = zel::host::liveScratchBlocks();
  vxCreateNumericMatrix(2, 2, vxDOUBLE_CLASS, vxREAL);  // not handed back: freed at the end
  seen.created = vxCreateNumericMatrix(1, 3, vxDOUBLE_CLASS, vxREAL);
  // A marker in the last element, looked up again through the outcome to show that the data
  // outlives the call.
  static_cast<double*>(seen.created->realData)[2] = 7.0;
  outputs[0] = seen.created;
}

void allocateThenThrow(int, vxArray* outputs[], int, const vxArray*[]) {
  vxCalloc(100, 8);
  // The slot is filled before the throw, so that the test can see what becomes of an output when
  // the call fails.
  outputs[0] = vxCreateNumericMatrix(1, 1, vxDOUBLE_CLASS, vxREAL);
  seen.liveBlocks = zel::host::liveScratchBlocks();
  throw std::logic_error("from the module");
}

void returnAnInput(int, vxArray* outputs[], int, const vxArray* inputs[]) {
  // The cast only satisfies the slot's type. The array still belongs to the caller.
  outputs[0] = const_cast<vxArray*>(inputs[0]);
}

void leaveSlotEmpty(int, vxArray*[], int, const vxArray*[]) {}

TEST(Call, ReturningCallHandsBackSlotZeroAndReclaimsScratch) {
  seen = {};
  const CallOutcome outcome = zel::host::callModule(allocateThenReturn, 0, {});
  EXPECT_EQ(seen.outputCount, 0);  // slot 0 was there all the same
  EXPECT_EQ(seen.inputCount, 0);
  EXPECT_EQ(seen.liveBlocks, 2u);
  EXPECT_EQ(zel::host::liveScratchBlocks(), 0u);
  EXPECT_FALSE(outcome.error);
  // The very array the module created is handed over, not a copy. The assertion stops the test
  // before the next line reads a null output.
  ASSERT_EQ(outcome.output.get(), seen.created);
  EXPECT_EQ(zel::host::doublesOf(outcome.output.get())[2], 7.0);
  EXPECT_EQ(outcome.stats.scratchBlocks, 2u);
  EXPECT_EQ(outcome.stats.scratchBytes, 24u);
}

TEST(Call, ThrowingCallHandsBackItsErrorAndReclaimsScratch) {
  seen = {};
  const CallOutcome outcome = zel::host::callModule(allocateThenThrow, 1, {});
  EXPECT_EQ(seen.liveBlocks, 1u);
  EXPECT_EQ(zel::host::liveScratchBlocks(), 0u);
  EXPECT_NE(outcome.output, nullptr);  // the output was in slot 0 when the error left the call
  ASSERT_TRUE(outcome.error);
  // Errors from the module do not leave callModule; they come back in the outcome and are thrown
  // again here to check their type.
  EXPECT_THROW(std::rethrow_exception(outcome.error), std::logic_error);
  EXPECT_EQ(outcome.stats.scratchBytes, 800u);
}

TEST(Call, InputsReachTheEntryPointInOrder) {
  // Static, because a lambda must capture nothing to convert to a plain function pointer. Being
  // static it keeps its content between runs, so it is cleared first.
  static std::vector<const vxArray*> received;
  received.clear();
  zel::host::ArrayPtr a = zel::host::makeDoubleScalar(1), b = zel::host::makeDoubleScalar(2);
  const vxArray* inputs[] = {a.get(), b.get()};
  const CallOutcome outcome = zel::host::callModule(
      [](int, vxArray*[], int count, const vxArray* in[]) { received.assign(in, in + count); }, 1,
      inputs);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.output, nullptr);
  EXPECT_EQ(received, (std::vector<const vxArray*>{a.get(), b.get()}));
}

TEST(Call, SlotZeroHoldingAnArrayTheCallDidNotCreateIsAnError) {
  zel::host::ArrayPtr input = zel::host::makeDoubleScalar(1);
  const vxArray* inputs[] = {input.get()};
  // Handing the input back would give it two owners, the test's pointer and the outcome, so the
  // slot is refused and the output stays null.
  const CallOutcome outcome = zel::host::callModule(returnAnInput, 1, inputs);
  EXPECT_EQ(outcome.output, nullptr);
  EXPECT_THROW(std::rethrow_exception(outcome.error), zel::host::HostError);
  // An empty slot, in contrast, is no error.
  EXPECT_FALSE(zel::host::callModule(leaveSlotEmpty, 1, {}).error);
}

TEST(Call, RunAsCallReclaimsScratchAfterReturnAndThrow) {
  std::size_t during = 0;
  CallOutcome outcome = zel::host::runAsCall([&] {
    vxCalloc(2, 16);
    // Arrays are not scratch: this one adds neither to the one live block nor to the 32 bytes.
    vxCreateNumericMatrix(3, 3, vxINT32_CLASS, vxCOMPLEX);
    during = zel::host::liveScratchBlocks();
  });
  EXPECT_EQ(during, 1u);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.output, nullptr);
  EXPECT_EQ(outcome.stats.scratchBytes, 32u);

  outcome = zel::host::runAsCall([] {
    vxCalloc(1, 1);
    // Not derived from std::exception, to show that a thrown value of any type is carried in the
    // outcome.
    throw 42;
  });
  EXPECT_EQ(zel::host::liveScratchBlocks(), 0u);
  EXPECT_THROW(std::rethrow_exception(outcome.error), int);
}

// Each call starts its counts afresh.
TEST(Call, StatsBelongToOneCall) {
  zel::host::runAsCall([] { vxCalloc(5, 5); });
  const CallOutcome outcome = zel::host::runAsCall([] {});
  EXPECT_EQ(outcome.stats.scratchBlocks, 0u);
  EXPECT_EQ(outcome.stats.scratchBytes, 0u);
}

TEST(Call, ScratchIsZeroFilledAndDistinct) {
  zel::host::runAsCall([] {
    auto* a = static_cast<unsigned char*>(vxCalloc(64, 1));
    // A request for zero bytes still gets a pointer of its own, which may be compared but not read
    // through.
    auto* b = static_cast<unsigned char*>(vxCalloc(0, 1));
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(a, b);
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(a[i], 0);
    }
  });
}

// Repeated calls reuse the last call's blocks instead of new memory, and each block is zero again
// however the previous call left it; a block of the wrong size or kind is not reused.
TEST(Call, ScratchIsKeptWarmForTheNextCallAndZeroedAgain) {
  struct Reuse {
    const char* name;
    std::size_t firstBytes;
    std::size_t secondBytes;
    zel::host::ScratchMemory memory;
    bool reused;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // Together the cases fix the rule: a kept block serves a request that is no larger than itself
  // and at least about half its size. So 4000 bytes serve 2500, but neither 100 nor 4001.
  const Reuse cases[] = {
      {"SameSmall", 4000, 4000, zel::host::ScratchMemory::HugePages, true},
      {"SameMapped", 5 * kMiB, 5 * kMiB, zel::host::ScratchMemory::HugePages, true},
      {"SmallerWithinTwice", 4000, 2500, zel::host::ScratchMemory::Calloc, true},
      {"FarSmaller", 4000, 100, zel::host::ScratchMemory::Calloc, false},
      {"Larger", 4000, 4001, zel::host::ScratchMemory::Calloc, false},
  };
  for (const Reuse& c : cases) {
    zel::host::switches().scratchMemory = c.memory;
    // Empties the cache, so that a block left by the previous case, perhaps of another memory
    // kind, cannot serve this one.
    zel::host::releaseScratchMemory();
    // Kept after the first call only as an address to compare; the memory is not read through it.
    unsigned char* first = nullptr;
    zel::host::runAsCall([&] {
      first = static_cast<unsigned char*>(vxCalloc(c.firstBytes, 1));
      // Dirties every byte, so that the zero count below proves the block was cleared again and
      // not merely fresh.
      std::memset(first, 0xab, c.firstBytes);
    });
    zel::host::runAsCall([&] {
      auto* second = static_cast<unsigned char*>(vxCalloc(c.secondBytes, 1));
      EXPECT_EQ(second == first, c.reused) << c.name;
      EXPECT_EQ(std::count(second, second + c.secondBytes, 0), c.secondBytes) << c.name;
    });
  }
  // The switches and the cache outlive the test, so both are put back for the tests that follow.
  zel::host::resetSwitches();
  zel::host::releaseScratchMemory();
}

// A call that took many blocks keeps only its largest few for the next call.
TEST(Call, ScratchCacheKeepsTheLargestBlocksOfABigCall) {
  zel::host::switches().scratchMemory = zel::host::ScratchMemory::Calloc;
  zel::host::releaseScratchMemory();
  constexpr std::size_t kBlocks = 20;  // more than the cache keeps
  std::vector<void*> first(kBlocks);
  zel::host::runAsCall([&] {
    // Sizes rise from 1000 to 20000 bytes, so the last block is the largest and the first the
    // smallest.
    for (std::size_t i = 0; i < kBlocks; ++i) {
      first[i] = vxCalloc(1000 * (i + 1), 1);
    }
  });
  zel::host::runAsCall([&] {
    EXPECT_EQ(vxCalloc(1000 * kBlocks, 1), first[kBlocks - 1]) << "the largest is kept";
    EXPECT_NE(vxCalloc(1000, 1), first[0]) << "the smallest is not";
  });
  zel::host::resetSwitches();
  zel::host::releaseScratchMemory();
}

TEST(Call, CallScopedFunctionsRefuseToRunOutsideACall) {
  EXPECT_THROW(vxCalloc(1, 1), zel::host::HostError);
  EXPECT_THROW(vxCreateNumericMatrix(1, 1, vxDOUBLE_CLASS, vxREAL), zel::host::HostError);
}

TEST(Call, OversizedScratchRequestEndsTheCall) {
  // The product of count and size exceeds size_t and would wrap, so it must be refused before any
  // memory is requested.
  const CallOutcome outcome = zel::host::runAsCall([] { vxCalloc(SIZE_MAX / 2, 4); });
  EXPECT_THROW(std::rethrow_exception(outcome.error), zel::host::HostError);
}

TEST(Call, CallsDoNotNest) {
  // The inner runAsCall throws its refusal into the body of the outer call, which ends with that
  // error in its outcome like any other.
  const CallOutcome outer = zel::host::runAsCall([] { zel::host::runAsCall([] {}); });
  EXPECT_THROW(std::rethrow_exception(outer.error), zel::host::HostError);
}

}  // namespace
