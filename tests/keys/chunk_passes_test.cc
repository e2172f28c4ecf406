// The keys of chunks in passes: the keys of a range, and the merge of sorted runs, against every
// key sorted.
#include "run_merge.h"
#include "tests/keys/test_weights.h"

#include <oneapi/tbb/task_arena.h>

#include <lotpick/keys.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace {

using lotpick::keys::Candidate;
using lotpick::keys::elementKey;
using lotpick::keys::kNeverKey;
using lotpick::keys::test::kInf;
using lotpick::keys::test::mixedWeights;

constexpr std::uint64_t kSeed = 77;

// Every positive weight's candidate, numbered from `offset`, sorted.
std::vector<Candidate> allCandidates(std::span<const double> w, std::uint64_t offset) {
  std::vector<Candidate> all;
  for (std::uint64_t i = 0; i < w.size(); ++i) {
    if (w[i] > 0.0) {
      all.push_back({elementKey(w[i], offset + i, kSeed), offset + i});
    }
  }
  std::sort(all.begin(), all.end());
  return all;
}

TEST(KeysBetween, GivesTheRangeSortedAndCountsTheKeysBelowIt) {
  std::vector<double> w = mixedWeights(20000, 5);
  w[3] = kInf;
  w[4] = kInf;
  const std::uint64_t offset = 1 << 20;
  const std::vector<Candidate> all = allCandidates(w, offset);
  const std::uint64_t from = all[100].key;
  const std::uint64_t atMost = all[5000].key;
  for (const unsigned threads : {1U, 4U}) {
    const lotpick::keys::KeysBetween got =
        lotpick::keys::keysBetween(w, offset, from, atMost, kSeed, threads);
    const std::vector<Candidate> expected(all.begin() + 100, all.begin() + 5001);
    EXPECT_EQ(got.candidates, expected);
    EXPECT_EQ(got.below, 100U);
    EXPECT_EQ(got.positives, all.size());
  }
  // From 0 to every key: every candidate, the +inf weights' first.
  const auto every = lotpick::keys::keysBetween(w, offset, 0, kNeverKey, kSeed, 2);
  EXPECT_EQ(every.candidates, all);
  EXPECT_EQ(every.below, 0U);
}

TEST(KeysBetween, RefusesNegativeThenNaNWeights) {
  std::vector<double> w(5000, 1.0);
  w[4000] = std::numeric_limits<double>::quiet_NaN();
  try {
    lotpick::keys::keysBetween(w, 0, 0, kNeverKey, kSeed, 1);
    FAIL() << "a NaN weight was taken";
  } catch (const lotpick::keys::Refusal& refusal) {
    EXPECT_EQ(refusal.kind(), lotpick::kinds::ErrorKind::BinaryTreeAlgorithmFailed);
  }
  w[4500] = -1.0;
  try {
    lotpick::keys::keysBetween(w, 0, 0, 0, kSeed, 1);
    FAIL() << "a negative weight was taken";
  } catch (const lotpick::keys::Refusal& refusal) {
    EXPECT_EQ(refusal.kind(), lotpick::kinds::ErrorKind::NegativeWeight);
  }
}

// The runs of the candidates cut into `runs` interleaved runs, each sorted.
std::vector<std::vector<Candidate>> interleaved(const std::vector<Candidate>& all,
                                                std::size_t runs) {
  std::vector<std::vector<Candidate>> cut(runs);
  for (std::size_t i = 0; i < all.size(); ++i) {
    cut[(i * 7 + i / 3) % runs].push_back(all[i]);
  }
  return cut;
}

TEST(MergeRuns, GivesEachStretchOfTheMergedOrder) {
  const std::vector<double> w = mixedWeights(300000, 6);
  const std::vector<Candidate> all = allCandidates(w, 0);
  for (const std::size_t runCount : {std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
    const auto cut = interleaved(all, runCount);
    const std::vector<std::span<const Candidate>> runs(cut.begin(), cut.end());
    struct Stretch {
      std::uint64_t skip;
      std::uint64_t count;
    };
    // Small stretches on one piece; long ones cut into pieces merged side by side; past the end.
    for (const Stretch s :
         {Stretch{0, 10}, Stretch{5, 1}, Stretch{0, all.size()}, Stretch{1000, 150000},
          Stretch{all.size() - 3, 10}, Stretch{all.size() + 1, 5}}) {
      for (const unsigned threads : {1U, 6U}) {
        const std::vector<std::int64_t> got =
            lotpick::keys::mergeRuns(runs, s.skip, s.count, threads);
        std::vector<std::int64_t> expected;
        for (std::uint64_t r = s.skip; r < std::min<std::uint64_t>(all.size(), s.skip + s.count);
             ++r) {
          expected.push_back(static_cast<std::int64_t>(all[r].index));
        }
        EXPECT_EQ(got, expected) << runCount << " runs, skip " << s.skip << ", " << threads;
      }
    }
    const std::vector<Candidate> first = lotpick::keys::mergeRunCandidates(runs, 70000, 4);
    EXPECT_EQ(first, std::vector<Candidate>(all.begin(), all.begin() + 70000));
  }
}

TEST(MergeRuns, MergesPiecesByHeapsPastTheSortsScratch) {
  // The merge of pieces side by side, which runs too long for the bucket sort's scratch take.
  const std::vector<double> w = mixedWeights(300000, 7);
  const std::vector<Candidate> all = allCandidates(w, 0);
  const auto cut = interleaved(all, 25);
  const std::vector<std::span<const Candidate>> runs(cut.begin(), cut.end());
  tbb::task_arena arena(6);
  for (const std::uint64_t skip : {std::uint64_t{0}, std::uint64_t{777}}) {
    std::vector<Candidate> got(200000);
    const std::uint64_t written = arena.execute([&] {
      return lotpick::keys::mergeRunsInto(runs, skip, got.size(), {.candidates = got.data()}, 0);
    });
    ASSERT_EQ(written, got.size());
    EXPECT_EQ(got,
              std::vector<Candidate>(all.begin() + static_cast<std::ptrdiff_t>(skip),
                                     all.begin() + static_cast<std::ptrdiff_t>(skip) + 200000));
  }
}

TEST(MergeRuns, TakesEmptyRunsAndNoRuns) {
  const std::vector<Candidate> one = {{5, 1}, {7, 0}};
  const std::vector<std::span<const Candidate>> runs = {{}, one, {}};
  EXPECT_EQ(lotpick::keys::mergeRuns(runs, 0, 5, 1), (std::vector<std::int64_t>{1, 0}));
  EXPECT_TRUE(lotpick::keys::mergeRuns({}, 0, 5, 1).empty());
}

}  // namespace
