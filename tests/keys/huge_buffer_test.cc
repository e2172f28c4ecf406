// Large buffers reuse the mappings that earlier buffers gave back: the next buffer that fits gets
// one, buffers alive at once never share memory, and one larger than every kept mapping gets a
// new one; under a cap on the address space the kept ones make way for a new one. A list of
// candidates in them keeps what it holds when it grows. releaseKeptMemory unmaps what calls kept,
// also while a call runs on another thread.
#include "huge_buffer.h"

#include <lotpick/keys.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

using lotpick::keys::Candidate;
using lotpick::keys::CandidateList;
using lotpick::keys::HugeBuffer;
using lotpick::keys::keptMappingBytes;
using lotpick::keys::releaseKeptMemory;
using lotpick::keys::sampleByKeys;

constexpr std::size_t kLarge = std::size_t{1} << 20;  // 16 MiB of candidates: mapped

void fill(const HugeBuffer& buffer, std::size_t count, std::uint64_t tag) {
  for (std::size_t i = 0; i < count; i += 4096) {
    buffer.get()[i] = {tag, i};
  }
}

bool holds(const HugeBuffer& buffer, std::size_t count, std::uint64_t tag) {
  for (std::size_t i = 0; i < count; i += 4096) {
    if (!(buffer.get()[i] == Candidate{tag, i})) {
      return false;
    }
  }
  return true;
}

TEST(HugeBuffer, TheNextBufferThatFitsTakesAGivenBackMapping) {
  Candidate* first = nullptr;
  {
    const HugeBuffer buffer(kLarge);
    fill(buffer, kLarge, 1);
    first = buffer.get();
  }
  const HugeBuffer again(kLarge / 2);
  EXPECT_EQ(again.get(), first);
  fill(again, kLarge / 2, 2);
  EXPECT_TRUE(holds(again, kLarge / 2, 2));
}

TEST(HugeBuffer, MidSizedBuffersAreMappedAndUsedAgainToo) {
  constexpr std::size_t kMid = 20000;  // 320 KB: a mapping of its own, without huge pages
  Candidate* first = nullptr;
  {
    const HugeBuffer buffer(kMid);
    fill(buffer, kMid, 3);
    first = buffer.get();
  }
  const HugeBuffer again(kMid);
  EXPECT_EQ(again.get(), first);
  const HugeBuffer other(kMid);  // the kept one is taken: a new one
  EXPECT_NE(other.get(), first);
}

TEST(CandidateList, KeepsItsCandidatesWhenItGrows) {
  CandidateList list(5);
  for (std::uint64_t block = 0; block < 40; ++block) {
    Candidate* room = list.roomFor(1000);
    for (std::uint64_t j = 0; j < 700; ++j) {
      room[j] = {block, j};
    }
    list.grew(700);
  }
  ASSERT_EQ(list.size(), 28000U);
  for (std::uint64_t i = 0; i < list.size(); ++i) {
    ASSERT_EQ(list.view()[i], (Candidate{i / 700, i % 700})) << i;
  }
  list.shrink(10);
  EXPECT_EQ(list.view().size(), 10U);
}

TEST(HugeBuffer, BuffersAliveAtOnceNeverShareMemory) {
  // More than are ever kept (64), each mapped (320 KB): giving them back unmaps the oldest.
  constexpr std::uint64_t kBuffers = 70;
  constexpr std::size_t kMid = 20000;
  std::vector<std::unique_ptr<HugeBuffer>> buffers;
  for (std::uint64_t tag = 0; tag < kBuffers; ++tag) {
    buffers.push_back(std::make_unique<HugeBuffer>(kMid));
    fill(*buffers.back(), kMid, tag);
  }
  for (std::uint64_t tag = 0; tag < kBuffers; ++tag) {
    EXPECT_TRUE(holds(*buffers[tag], kMid, tag)) << tag;
  }
  buffers.clear();  // gives them all back; the oldest past the limit are unmapped
  const HugeBuffer larger(4 * kLarge);  // fits in none of them
  fill(larger, 4 * kLarge, 7);
  const HugeBuffer small(100);  // from the allocator
  small.get()[99] = {8, 99};
  EXPECT_TRUE(holds(larger, 4 * kLarge, 7));
  EXPECT_EQ(small.get()[99], (Candidate{8, 99}));
}

// A call of k = n keeps a buffer of n candidates and more; a release unmaps them all, and the next
// call, on fresh mappings, gives the same row.
TEST(KeptMappings, ReleaseUnmapsEveryMappingThatACallKept) {
  const std::vector<double> w(kLarge, 1.0);
  const std::vector<std::int64_t> row = sampleByKeys(w, w.size(), 1, 2);
  EXPECT_GE(keptMappingBytes(), kLarge * sizeof(Candidate));
  releaseKeptMemory();
  EXPECT_EQ(keptMappingBytes(), 0U);
  EXPECT_EQ(sampleByKeys(w, w.size(), 1, 2), row);
  EXPECT_GT(keptMappingBytes(), 0U);
  releaseKeptMemory();
  releaseKeptMemory();  // nothing kept: nothing to do
  EXPECT_EQ(keptMappingBytes(), 0U);
}

// Releases on one thread while calls run on another: a running call's buffers are not among the
// kept ones, so every row is whole. However the two threads interleave, the rows are the same;
// the release loop runs until the calls are done, so it overlaps them wherever they run.
TEST(KeptMappings, ReleaseWhileACallRunsLeavesItsBuffersAlone) {
  const std::vector<double> w(kLarge / 8, 1.0);  // buffers of 2 MiB: mapped
  const std::vector<std::int64_t> row = sampleByKeys(w, w.size(), 3, 2);
  std::atomic<bool> done = false;
  std::vector<std::vector<std::int64_t>> rows;
  std::thread calls([&] {
    for (int i = 0; i < 4; ++i) {
      rows.push_back(sampleByKeys(w, w.size(), 3, 2));
    }
    done = true;
  });
  while (!done) {
    releaseKeptMemory();
    std::this_thread::yield();
  }
  calls.join();
  for (const std::vector<std::int64_t>& got : rows) {
    EXPECT_EQ(got, row);
  }
}

// In a fresh process: a kept mapping of 64 MiB, then a cap on the address space that leaves
// 100 MiB, and a buffer of 128 MiB, which the kept mapping cannot hold and which fits only once it
// is gone. Exits 0 when the buffer is had, 3 for std::bad_alloc.
[[noreturn]] void largerBufferUnderAddressLimit() {
  { const HugeBuffer kept(4 * kLarge); }
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const auto used = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{used + (std::size_t{100} << 20), RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0) {
    std::_Exit(4);
  }
  int status = 0;
  try {
    const HugeBuffer larger(8 * kLarge);
    fill(larger, 8 * kLarge, 9);
    status = holds(larger, 8 * kLarge, 9) ? 0 : 2;
  } catch (const std::bad_alloc&) {
    status = 3;
  }
  std::_Exit(status);
}

TEST(HugeBuffer, KeptMappingsMakeWayUnderAnAddressSpaceCap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(largerBufferUnderAddressLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
