// The keys of chunks in passes: the sample of a chunk's keys, the bound of many samples, the keys
// of a range, and the merge of sorted runs, against every key sorted.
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
using lotpick::keys::KeySample;
using lotpick::keys::kNeverKey;
using lotpick::keys::test::kInf;
using lotpick::keys::test::mixedWeights;

// The library calls and the expected values must share one seed, since elementKey takes it
// together with the weight and the element number.
constexpr std::uint64_t kSeed = 77;

// Every positive weight's candidate, numbered from `offset`, sorted.
std::vector<Candidate> allCandidates(std::span<const double> w, std::uint64_t offset) {
  std::vector<Candidate> all;
  for (std::uint64_t i = 0; i < w.size(); ++i) {
    // The test is false for zero, negative and NaN weights, so they give no candidate; +infinity
    // passes.
    if (w[i] > 0.0) {
      // The key is made from the number in the whole w, not the place in the chunk, so keys worked
      // out chunk by chunk can be compared with those of the whole array.
      all.push_back({elementKey(w[i], offset + i, kSeed), offset + i});
    }
  }
  std::sort(all.begin(), all.end());
  return all;
}

TEST(SampleKeys, AShortChunkIsSampledWhole) {
  const std::vector<double> w = mixedWeights(50, 1);
  const KeySample sample = lotpick::keys::sampleKeys(w, 1000, kSeed, 512);
  // Both counts take in elements of weight 0, while the keys compared below come from positive
  // weights alone, so there may be fewer than 50 of them.
  EXPECT_EQ(sample.sampled, 50U);
  EXPECT_EQ(sample.elements, 50U);
  std::vector<std::uint64_t> expected;
  for (const Candidate& c : allCandidates(w, 1000)) {
    expected.push_back(c.key);
  }
  // The order of a sample's keys is not part of what is tested, so a copy is sorted before the
  // comparison.
  std::vector<std::uint64_t> got = sample.keys;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST(SampleKeys, ALongChunkSamplesOneInEveryInRuns) {
  const std::vector<double> w = mixedWeights(1 << 20, 2);
  const KeySample sample = lotpick::keys::sampleKeys(w, 0, kSeed, 256);
  EXPECT_EQ(sample.elements, w.size());
  // 4096 elements in runs of at most 1024, evenly spaced: the runs' own keys, none invented.
  EXPECT_EQ(sample.sampled, 4096U);
  const std::vector<Candidate> all = allCandidates(w, 0);
  // The candidates are sorted by key first, so their keys alone are in ascending order too, as
  // binary_search requires.
  std::vector<std::uint64_t> keys(all.size());
  std::transform(all.begin(), all.end(), keys.begin(), [](const Candidate& c) { return c.key; });
  for (const std::uint64_t key : sample.keys) {
    EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), key));
  }
}

TEST(BoundOfSamples, WholeSamplesGiveTheTargetThKeyExactly) {
  const std::vector<double> w = mixedWeights(3000, 3);
  std::vector<KeySample> samples;
  // 3000 elements in steps of 700 make four full chunks and a last one of 200, which is why the
  // chunk's length is capped.
  for (std::uint64_t first = 0; first < w.size(); first += 700) {
    const std::span<const double> chunk(w.data() + first,
                                        std::min<std::size_t>(700, w.size() - first));
    samples.push_back(lotpick::keys::sampleKeys(chunk, first, kSeed, 1));
  }
  const std::vector<Candidate> all = allCandidates(w, 0);
  // A target t asks for the t-th smallest key, all[t - 1]: 17 gives all[16]. Target 0 gives bound
  // 0, and a target one past the number of positive weights gives kNeverKey. The targets are
  // deliberately not in ascending order, and the bounds come back in the order asked.
  const std::vector<std::uint64_t> targets = {1, 17, 999, 0, all.size() + 1};
  const std::vector<std::uint64_t> bounds = lotpick::keys::boundsOfSamples(samples, targets);
  EXPECT_EQ(bounds,
            (std::vector<std::uint64_t>{all[0].key, all[16].key, all[998].key, 0, kNeverKey}));
  // Without samples there is no key to bound by, so even a target of 1 gives kNeverKey. The target
  // is a named variable because the span needs its address.
  const std::uint64_t one = 1;
  EXPECT_EQ(lotpick::keys::boundsOfSamples({}, {&one, 1}), std::vector<std::uint64_t>{kNeverKey});
}

TEST(BoundOfSamples, ASampledBoundKeepsAtLeastTheTargetAndNotMuchMore) {
  const std::vector<double> w = lotpick::keys::test::lognormalWeights(1 << 21, 4);
  std::vector<KeySample> samples;
  const std::uint64_t chunk = 1 << 18;
  // 2^21 is a multiple of 2^18, so the eight chunks are all full and the last needs no cap.
  for (std::uint64_t first = 0; first < w.size(); first += chunk) {
    samples.push_back(lotpick::keys::sampleKeys({w.data() + first, chunk}, first, kSeed, 64));
  }
  const std::vector<Candidate> all = allCandidates(w, 0);
  for (const std::uint64_t target :
       {std::uint64_t{100}, std::uint64_t{20000}, std::uint64_t{500000}}) {
    const std::uint64_t bound = lotpick::keys::boundsOfSamples(samples, {&target, 1})[0];
    // The largest possible element number makes upper_bound step over every candidate whose key
    // equals the bound, so kept counts all keys at or below it.
    const auto kept = static_cast<std::uint64_t>(
        std::upper_bound(all.begin(), all.end(), Candidate{bound, ~std::uint64_t{0}}) -
        all.begin());
    EXPECT_GE(kept, target);
    // The slack is a quarter of the target plus 4096. The fixed part matters for small targets: at
    // one element in 64, a target of 100 spans only about two sampled elements. Its limit is 100 +
    // 25 + 4096 = 4221, while 500000 allows 629096.
    EXPECT_LE(kept, target + target / 4 + std::uint64_t{64} * 64) << target;
  }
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
    // Both ends of the range are included: ranks 100 to 5000, which is 4901 candidates. This
    // relies on the keys at the two ends being untied with their neighbours outside the range.
    const std::vector<Candidate> expected(all.begin() + 100, all.begin() + 5001);
    EXPECT_EQ(got.candidates, expected);
    EXPECT_EQ(got.below, 100U);
    // The count of positive weights covers the whole chunk, not just the range.
    EXPECT_EQ(got.positives, all.size());
  }
  // From 0 to every key: every candidate, the +inf weights' first.
  const auto every = lotpick::keys::keysBetween(w, offset, 0, kNeverKey, kSeed, 2);
  EXPECT_EQ(every.candidates, all);
  EXPECT_EQ(every.below, 0U);
}

TEST(KeysBetween, RefusesNegativeThenNaNWeights) {
  std::vector<double> w(5000, 1.0);
  // FAIL returns from the test rather than throwing, so the handler below sees only what
  // keysBetween throws.
  w[4000] = std::numeric_limits<double>::quiet_NaN();
  try {
    lotpick::keys::keysBetween(w, 0, 0, kNeverKey, kSeed, 1);
    FAIL() << "a NaN weight was taken";
  } catch (const lotpick::keys::Refusal& refusal) {
    EXPECT_EQ(refusal.kind(), lotpick::kinds::ErrorKind::BinaryTreeAlgorithmFailed);
  }
  // The NaN stays at 4000, ahead of the negative weight at 4500, yet NegativeWeight must win: the
  // kind does not follow from which bad weight comes first.
  w[4500] = -1.0;
  try {
    // An upper bound of 0 leaves next to nothing to collect, but the weights must still be
    // checked.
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
    // Candidates are dealt out in sorted order, so each run is sorted without further work. The i
    // / 3 term makes the dealing uneven: with 40 runs, the first four go to runs 0, 7, 14 and 22.
    cut[(i * 7 + i / 3) % runs].push_back(all[i]);
  }
  return cut;
}

TEST(MergeRuns, GivesEachStretchOfTheMergedOrder) {
  const std::vector<double> w = mixedWeights(300000, 6);
  const std::vector<Candidate> all = allCandidates(w, 0);
  for (const std::size_t runCount : {std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
    const auto cut = interleaved(all, runCount);
    // The spans point into the vectors of cut, which must outlive them and stay unchanged.
    const std::vector<std::span<const Candidate>> runs(cut.begin(), cut.end());
    // Asks for the ranks skip to skip + count - 1 of the merged order.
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
        // The end is capped at the number of candidates: a skip of size - 3 with count 10 expects
        // three elements, and a skip of size + 1 expects none.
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
  // The merge runs inside this arena, which limits its TBB tasks to six threads.
  tbb::task_arena arena(6);
  for (const std::uint64_t skip : {std::uint64_t{0}, std::uint64_t{777}}) {
    // The caller provides the room, so the buffer has its full size before the merge writes
    // through the pointer.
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
  // The element numbers run against the keys, so the expected row 1, 0 shows that the key decides
  // the order. The count of 5 exceeds the two candidates, and the row simply ends early.
  const std::vector<Candidate> one = {{5, 1}, {7, 0}};
  const std::vector<std::span<const Candidate>> runs = {{}, one, {}};
  EXPECT_EQ(lotpick::keys::mergeRuns(runs, 0, 5, 1), (std::vector<std::int64_t>{1, 0}));
  EXPECT_TRUE(lotpick::keys::mergeRuns({}, 0, 5, 1).empty());
}

}  // namespace
