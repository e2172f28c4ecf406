// The keys method: pinned keys, exact scaling over the whole range of weights, edge weights,
// refusals, the plain sort of all keys as the reference, and rows that do not depend on the
// thread count or on how the weights are split into chunks.
#include "fuzz/keys_reference.h"
#include "selection.h"
#include "tests/keys/test_weights.h"

#include <lotpick/keys.h>
#include <oneapi/tbb/task_arena.h>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using lotpick::keys::Candidate;
using lotpick::keys::elementKey;
using lotpick::keys::kNeverKey;
using lotpick::keys::mergeSmallest;
using lotpick::keys::sampleByKeys;
using lotpick::keys::smallestKeys;
using lotpick::reliability::chunkedRow;
using lotpick::reliability::sortedReference;

using lotpick::keys::test::kInf;
using lotpick::keys::test::kLargest;
using lotpick::keys::test::kSmallest;
using lotpick::keys::test::lognormalWeights;
using lotpick::keys::test::mixedWeights;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct PinnedKey {
  double w;
  std::uint64_t index;
  std::uint64_t seed;
  std::uint64_t key;
};

// Keys that must never change: rows are made of them, on every machine and in every build.
TEST(ElementKey, PinnedKeys) {
  const PinnedKey cases[] = {
      // Philox2x64-10's published answer for counter (0, 0) and key 0 begins 0xca00a0459843d731:
      // the first two keys follow from it by hand (2^52 - 1 - (x >> 12), and E = -log(U)).
      {kInf, 0, 0, 0x35ff5fba67bc2ULL},
      {1.0, 0, 0, 0x435e52a9711bdb76ULL},
      {1.0, 1, 0, 0x438e4b5ae2dfd896ULL},
      {1.0, 0, 42, 0x433481b38d8f36a7ULL},
      {0.25, 12345, 42, 0x43b2918678beed94ULL},
      {kSmallest, 7, 42, 0x866e0cc31dbd315fULL},
      {kLargest, 7, 42, 0x34e0cc31dbd3160ULL},
      {kInf, 7, 42, 0x1c5a6cbeb65d7ULL},
      {3.5, (std::uint64_t{1} << 40) + 3, 0xfedcba9876543210ULL, 0x4366ff77ba0b4997ULL},
  };
  for (const PinnedKey& c : cases) {
    EXPECT_EQ(elementKey(c.w, c.index, c.seed), c.key)
        << std::hexfloat << c.w << " " << c.index << " " << c.seed << " " << std::hex
        << elementKey(c.w, c.index, c.seed);
  }
}

// Doubling a weight halves its key exactly: the key's exponent field moves by one and nothing else
// changes, from the smallest subnormal to the largest finite weight. So ratios of keys are exact
// whatever the weights' sizes, and no key underflows or overflows to a tie.
TEST(ElementKey, DoublingAWeightHalvesItsKeyExactlyOverTheWholeRange) {
  constexpr std::uint64_t kExponentStep = std::uint64_t{1} << 52;
  for (const double mantissa : {1.0, 1.5, 1.999999999}) {
    double w = mantissa * kSmallest;
    if (mantissa != 1.0) {
      w = std::ldexp(mantissa, -1074 + 60);
    }
    for (std::uint64_t index = 0; index < 3; ++index) {
      for (double x = w; 2 * x <= kLargest; x *= 2) {
        ASSERT_EQ(elementKey(x, index, 9) - elementKey(2 * x, index, 9), kExponentStep)
            << std::hexfloat << x;
      }
    }
  }
}

// The batched keys are elementKey's, element by element, across batches and at their edges, with
// kNeverKey for every weight that no draw takes.
TEST(ElementKey, TheBatchedKeysAreTheOneAtATimeKeys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> kinds = {1.0, 0.0, -0.0, -2.0, nan, kInf, kSmallest, kLargest, 0.3};
  for (const std::uint64_t count : {0U, 1U, 63U, 64U, 65U, 200U}) {
    std::vector<double> w(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      w[i] = kinds[(i * 7) % kinds.size()] * (1.0 + static_cast<double>(i % 5));
    }
    const std::uint64_t first = (std::uint64_t{1} << 33) + count;
    std::vector<std::uint64_t> keys(count);
    lotpick::keys::elementKeys(w.data(), count, first, 77, keys.data());
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t expected = w[i] > 0.0 ? elementKey(w[i], first + i, 77) : kNeverKey;
      EXPECT_EQ(keys[i], expected) << "count " << count << ", element " << i << ": " << w[i];
    }
  }
}

TEST(ElementKey, InfiniteWeightsComeBeforeEveryFiniteOne) {
  for (std::uint64_t index = 0; index < 1000; ++index) {
    ASSERT_LT(elementKey(kInf, index, 3), elementKey(kLargest, index ^ 1, 3));
    ASSERT_LT(elementKey(kInf, index, 3), std::uint64_t{1} << 52);
    ASSERT_LT(elementKey(kSmallest, index, 3), kNeverKey);
  }
}

TEST(KeyedSample, EqualsThePlainSortOfAllKeysAtSmallN) {
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    const std::uint64_t n = 1 + seed % 23;
    const std::vector<double> w = mixedWeights(n, seed);
    const auto positive = static_cast<std::uint64_t>(
        std::count_if(w.begin(), w.end(), [](double x) { return x > 0.0; }));
    for (std::uint64_t k = 0; k <= positive; ++k) {
      ASSERT_EQ(sampleByKeys(w, k, seed, 1), sortedReference(w, k, seed))
          << "seed " << seed << " k " << k;
    }
  }
}

TEST(KeyedSample, ZerosAreNeverDrawnAndInfinitiesComeFirst) {
  const std::vector<double> w = {0.0, kInf, 1.0, -0.0, kSmallest, kInf, 1e300, kInf, 0.0};
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    const std::vector<std::int64_t> row = sampleByKeys(w, 6, seed, 1);
    std::vector<std::int64_t> first(row.begin(), row.begin() + 3);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::int64_t>{1, 5, 7}));
    std::vector<std::int64_t> rest(row.begin() + 3, row.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::int64_t>{2, 4, 6}));
  }
}

// Every order of the +inf weights among themselves, about equally often.
TEST(KeyedSample, InfinitiesComeInEveryOrder) {
  const std::vector<double> w = {kInf, 1.0, kInf, kInf};
  std::vector<int> seen(64, 0);
  for (std::uint64_t seed = 0; seed < 6000; ++seed) {
    const std::vector<std::int64_t> row = sampleByKeys(w, 3, seed, 1);
    ++seen[static_cast<std::size_t>(row[0] * 16 + row[1] * 4 + row[2])];
  }
  int orders = 0;
  for (const int count : seen) {
    if (count > 0) {
      ++orders;
      EXPECT_GT(count, 800);
      EXPECT_LT(count, 1200);
    }
  }
  EXPECT_EQ(orders, 6);
}

using lotpick::kinds::ErrorKind;

struct RefusalCase {
  const char* name;
  std::vector<double> w;
  std::uint64_t k;
  ErrorKind kind;
};

// The refusal that `call` ends with, checked to be a plain Refusal whose text is its kind's.
template <class Call>
void expectRefusal(Call&& call, ErrorKind kind) {
  try {
    call();
    ADD_FAILURE() << "no refusal";
  } catch (const lotpick::keys::Refusal& refusal) {
    EXPECT_EQ(refusal.kind(), kind);
    EXPECT_EQ(std::string(refusal.what()), lotpick::kinds::entryOf(kind).text);
  }
}

TEST(KeyedSample, RefusesAsTheModuleDoes) {
  const RefusalCase cases[] = {
      {"k above n", {1.0, 2.0}, 3, ErrorKind::KTooLarge},
      {"negative weight", {1.0, -1.0, 2.0}, 1, ErrorKind::NegativeWeight},
      {"negative infinity", {-kInf, 1.0}, 0, ErrorKind::NegativeWeight},
      {"negative before NaN", {kNaN, -1.0}, 0, ErrorKind::NegativeWeight},
      {"NaN weight", {1.0, kNaN, 2.0}, 1, ErrorKind::BinaryTreeAlgorithmFailed},
      {"k above the positive count", {1.0, 0.0, -0.0, 2.0}, 3, ErrorKind::PosWeights},
      {"too few positive beside NaN", {1.0, kNaN, 0.0}, 2, ErrorKind::PosWeights},
      {"one zero weight", {0.0}, 1, ErrorKind::PosWeights},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefusal([&] { sampleByKeys(c.w, c.k, 1, 2); }, c.kind);
  }
  expectRefusal([] { lotpick::keys::sampleSizeOf(0.5, 3); }, ErrorKind::InputKType);
  expectRefusal([] { lotpick::keys::sampleSizeOf(kNaN, 3); }, ErrorKind::InputKType);
  expectRefusal([] { lotpick::keys::sampleSizeOf(4.0, 3); }, ErrorKind::KTooLarge);
}

// The pass that computes the keys counts the weights too: a bad weight anywhere, in the first or
// last block of a part, is refused whichever way the candidates are gathered (pools for small k,
// parts under a sampled bound, one buffer of every key) and on one thread or several.
TEST(KeyedSample, RefusesABadWeightWhereverItLies) {
  constexpr std::uint64_t n = 300007;
  struct Bad {
    const char* name;
    std::vector<std::pair<std::uint64_t, double>> at;  // where, and what
    ErrorKind kind;
  };
  const Bad bads[] = {
      {"negative last", {{n - 1, -1.0}}, ErrorKind::NegativeWeight},
      {"NaN first", {{0, kNaN}}, ErrorKind::BinaryTreeAlgorithmFailed},
      {"negative after NaN", {{5, kNaN}, {200000, -kInf}}, ErrorKind::NegativeWeight},
      {"NaN mid-block", {{4096 * 30 + 17, kNaN}}, ErrorKind::BinaryTreeAlgorithmFailed},
  };
  for (const Bad& bad : bads) {
    std::vector<double> w(n, 1.0);
    for (const auto& [where, value] : bad.at) {
      w[where] = value;
    }
    for (const std::uint64_t k :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{30000}, std::uint64_t{100000}, n - 3}) {
      for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(std::string(bad.name) + " k " + std::to_string(k) + " threads " +
                     std::to_string(threads));
        expectRefusal([&] { sampleByKeys(w, k, 1, threads); }, bad.kind);
        expectRefusal([&] { smallestKeys(w, 0, k, 1, threads); }, bad.kind);
      }
    }
  }
  // Too few positive weights, with and without a NaN among the rest.
  std::vector<double> zeros(n, 0.0);
  zeros[7] = 1.0;
  expectRefusal([&] { sampleByKeys(zeros, 2, 1, 4); }, ErrorKind::PosWeights);
  zeros[n - 1] = kNaN;
  expectRefusal([&] { sampleByKeys(zeros, 2, 1, 4); }, ErrorKind::PosWeights);
  expectRefusal([&] { sampleByKeys(zeros, 1, 1, 4); }, ErrorKind::BinaryTreeAlgorithmFailed);
}

// A chunk's count of positive weights comes from the pass that makes its keys, whichever way it
// gathers them, and from a scan of its own when k = 0.
TEST(KeyedSample, ChunksCountTheirPositiveWeights) {
  const std::vector<double> w = mixedWeights(300007, 5);
  const auto positive = static_cast<std::uint64_t>(
      std::count_if(w.begin(), w.end(), [](double x) { return x > 0.0; }));
  for (const std::uint64_t k :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100000}, std::uint64_t{300007}}) {
    for (const unsigned threads : {1U, 4U}) {
      SCOPED_TRACE("k " + std::to_string(k) + " threads " + std::to_string(threads));
      std::uint64_t counted = 0;
      const std::vector<Candidate> part = smallestKeys(w, 10, k, 3, threads, nullptr, &counted);
      EXPECT_EQ(counted, positive);
      EXPECT_EQ(part.size(), std::min(k, positive));
    }
  }
}

TEST(KeyedSample, ChunksRefuseTheirOwnWeightsAndTheMergeTheCount) {
  const std::vector<double> bad = {1.0, -2.0};
  expectRefusal([&] { smallestKeys(bad, 10, 1, 0, 1); }, ErrorKind::NegativeWeight);
  const std::vector<double> w = {1.0, 0.0, 2.0};
  const std::vector<Candidate> part = smallestKeys(w, 0, 3, 0, 1);
  EXPECT_EQ(part.size(), 2U);
  expectRefusal([&] { mergeSmallest(part, 3, 1); }, ErrorKind::PosWeights);
}

struct Size {
  std::uint64_t n;
  std::uint64_t k;
};

// Sizes on both sides of the blocks of 4096 (a thread takes one block at least) and of the switch
// between pooled candidates and one sort of all keys (2k * threads >= n), where a sample bounds
// the keys that are sorted from n = 262144 on; rows equal for 1, 2, 3, 5 and 8 threads, and
// equal to the plain sort.
TEST(KeyedSample, SameRowForEveryThreadCount) {
  const Size sizes[] = {{1, 1},          {4095, 4095},     {4097, 7},      {8191, 2047},
                        {8193, 2048},    {12289, 1},       {12289, 1000},  {20000, 300},
                        {100003, 1},     {100003, 1000},   {100003, 6250}, {100003, 6251},
                        {100003, 50000}, {250001, 250001}, {300001, 50000}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.n) + " " + std::to_string(size.k));
    const std::vector<double> w = lognormalWeights(size.n, size.n);
    const std::vector<std::int64_t> reference = sortedReference(w, size.k, 77);
    for (const unsigned threads : {1U, 2U, 3U, 5U, 8U}) {
      ASSERT_EQ(sampleByKeys(w, size.k, 77, threads), reference) << threads << " threads";
    }
  }
}

// The sample of keys that bounds what is sorted is taken every 32nd element here: make those
// elements' keys tiny and the bound keeps far fewer than k, so all keys must be sorted instead.
TEST(KeyedSample, AnUnluckySampleStillGivesTheRow) {
  std::vector<double> w(std::size_t{1} << 19, 1.0);
  for (std::size_t i = 0; i < w.size(); i += 32) {
    w[i] = 1e300;
  }
  const std::uint64_t k = w.size() / 4;
  const std::vector<std::int64_t> reference = sortedReference(w, k, 3);
  for (const unsigned threads : {2U, 8U}) {
    EXPECT_EQ(sampleByKeys(w, k, 3, threads), reference) << threads << " threads";
  }
}

// The merge of chunks' candidates gives the row of the whole, for any chunking.
TEST(KeyedSample, SameRowForEveryChunking) {
  const std::vector<double> w = mixedWeights(30011, 4);
  for (const std::uint64_t k : {1U, 100U, 5000U}) {
    const std::vector<std::int64_t> whole = sampleByKeys(w, k, 5, 3);
    for (const std::uint64_t chunk : {1000U, 4096U, 7777U, 30011U}) {
      EXPECT_EQ(chunkedRow(w, k, 5, chunk), whole) << k << " " << chunk;
    }
  }
}

}  // namespace

// A call whose interrupt flag is set ends with Interrupted, on both ways of selecting (pools for a
// small k, one sort for a large one) and for a chunk; the same call without the flag then works.
TEST(KeyedSample, AnInterruptedCallEndsWithInterrupted) {
  const std::vector<double> w = lognormalWeights(100003, 8);
  std::atomic<bool> interrupt{true};
  for (const std::uint64_t k : {1U, 50000U}) {
    for (const unsigned threads : {1U, 3U}) {
      EXPECT_THROW(sampleByKeys(w, k, 2, threads, &interrupt), lotpick::keys::Interrupted)
          << k << " " << threads;
    }
  }
  EXPECT_THROW(smallestKeys(w, 0, 10, 2, 2, &interrupt), lotpick::keys::Interrupted);
  interrupt = false;
  EXPECT_EQ(sampleByKeys(w, 10, 2, 3, &interrupt), sortedReference(w, 10, 2));
}

// In a fresh process (the test binary run again for this test alone, so that no thread has been
// started yet), limits the address space to what it uses now plus `headroom` bytes, then asks
// for 8 threads: the call must give the row of one thread. Exits 0 for the row, 2 for another
// row, 3 for running out of memory; an abort fails the test.
[[noreturn]] void drawUnderAddressLimit(std::size_t headroom) {
  const std::vector<double> w = lognormalWeights(std::size_t{1} << 20, 1);
  const std::vector<std::int64_t> reference = sampleByKeys(w, 3, 5, 1);
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const auto used = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{used + headroom, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0) {
    std::_Exit(4);
  }
  int status = 0;
  try {
    status = sampleByKeys(w, 3, 5, 8) == reference ? 0 : 2;
  } catch (const std::bad_alloc&) {
    status = 3;
  }
  std::_Exit(status);
}

// Threads that cannot be started (their stacks do not fit in the address space) leave the call
// to the threads that could be, or to the calling thread alone: never an abort.
TEST(KeyedSampleThreads, ACallThatCannotStartItsThreadsRunsOnThoseItHas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::size_t headroom :
       {std::size_t{2} << 20, std::size_t{9} << 20, std::size_t{33} << 20}) {
    EXPECT_EXIT(drawUnderAddressLimit(headroom), ::testing::ExitedWithCode(0), "")
        << headroom << " bytes to spare";
  }
}

// In a fresh process bound to two cores, calls asked for 8 and for 64 threads: the same row as on
// one thread, and nothing on standard error (the thread pool warns when asked for more workers
// than the cores it was started with).
[[noreturn]] void drawOnMoreThreadsThanCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) {
    std::_Exit(4);
  }
  cpu_set_t two;
  CPU_ZERO(&two);
  int kept = 0;
  for (std::size_t core = 0; core < CPU_SETSIZE && kept < 2; ++core) {
    if (CPU_ISSET(core, &cores)) {
      CPU_SET(core, &two);
      ++kept;
    }
  }
  if (sched_setaffinity(0, sizeof two, &two) != 0) {
    std::_Exit(4);
  }
  const std::vector<double> w = lognormalWeights(std::size_t{1} << 20, 2);
  const std::vector<std::int64_t> reference = sortedReference(w, 5, 1);
  const bool same = sampleByKeys(w, 5, 1, 8) == reference && sampleByKeys(w, 5, 1, 64) == reference;
  std::_Exit(same ? 0 : 2);
}

TEST(KeyedSampleThreads, MoreThreadsThanCoresAreCappedQuietly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(drawOnMoreThreadsThanCores(), ::testing::ExitedWithCode(0), "^$");
}

// Weights that lost positive ones after they were counted (the caller's buffer changed during
// the call): the row's draw finds fewer than k candidates and must refuse, never hand back a
// short row or the numbers of elements it did not draw. Both ways of selecting, with the sampled
// bound and without one.
TEST(KeyedSample, WeightsThatChangedSinceTheyWereCountedAreRefused) {
  std::vector<double> w = lognormalWeights(300000, 6);
  std::fill(w.begin() + 1000, w.end(), 0.0);
  for (const std::uint64_t k : {1001U, 5000U, 200000U}) {
    for (const unsigned threads : {1U, 4U}) {
      tbb::task_arena arena(static_cast<int>(threads));
      std::vector<std::int64_t> row(k, -1);
      expectRefusal([&] { arena.execute([&] { lotpick::keys::drawRow(w, 1, row, nullptr); }); },
                    ErrorKind::PosWeights);
      expectRefusal(
          [&] { arena.execute([&] { lotpick::keys::drawRow(w, 1, row, nullptr, kNeverKey); }); },
          ErrorKind::PosWeights);
    }
  }
}

// A thread that rewrites the weights while calls read them, as a caller sharing its buffer
// might: every call gives a row of k distinct element numbers below n, or PosWeights.
TEST(KeyedSample, WeightsRewrittenDuringTheCallGiveARowOrARefusal) {
  constexpr std::uint64_t kN = 200000;
  std::vector<double> w(kN, 1.0);
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    for (std::uint64_t round = 0; !done.load(); ++round) {
      const double value = round % 2 == 0 ? 0.0 : 1.0;
      for (double& x : w) {
        std::atomic_ref<double>(x).store(value, std::memory_order_relaxed);
      }
    }
  });
  for (int call = 0; call < 40; ++call) {
    const std::uint64_t k = call % 2 == 0 ? 1000 : kN / 2;
    try {
      const std::vector<std::int64_t> row =
          sampleByKeys(w, k, static_cast<std::uint64_t>(call), static_cast<unsigned>(call % 3 + 1));
      ASSERT_EQ(row.size(), k);
      std::vector<std::int64_t> sorted = row;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
      ASSERT_GE(sorted.front(), 0);
      ASSERT_LT(sorted.back(), static_cast<std::int64_t>(kN));
    } catch (const lotpick::keys::Refusal& refusal) {
      ASSERT_EQ(refusal.kind(), ErrorKind::PosWeights);
    }
  }
  done = true;
  flipper.join();
}
