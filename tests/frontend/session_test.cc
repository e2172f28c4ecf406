// The front-end core through its Session, as the front ends use it: the tree through the built
// plug-in, the keys method in-process, and Dask's chunk reports.
#include <gtest/gtest.h>
#include <lotpick/frontend.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <numeric>
#include <ostream>
#include <thread>
#include <vector>

namespace {

namespace fe = lotpick::frontend;
using lotpick::kinds::ErrorKind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class SessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_FALSE(fe::Session::process().load(LOTPICK_PLUGIN_PATH)); }

  static fe::Request request(fe::Method method, const std::vector<double>& w, double k) {
    fe::Request r;
    r.weights = fe::Weights::row(w);
    r.k = k;
    r.method = method;
    r.source = fe::Source::Seed;
    r.seed = 7;
    return r;
  }

  static std::vector<std::int64_t> rowOf(const fe::Result& result) {
    EXPECT_FALSE(result.failure) << result.failure->text;
    return {result.row.indices.begin(), result.row.indices.end()};
  }
};

const std::vector<double> kFive{0.1, 0.0, 2.5, 1.0, 0.4};

TEST_F(SessionTest, RowsOfBothMethodsAreZeroBasedIndicesOfPositiveWeights) {
  for (const fe::Method method : {fe::Method::Tree, fe::Method::Keys}) {
    const std::vector<std::int64_t> row =
        rowOf(fe::Session::process().call(request(method, kFive, 4)));
    std::vector<std::int64_t> sorted = row;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::int64_t>{0, 2, 3, 4}));
  }
}

// The row outlives the Result that carried it: a caller keeps it as an array's base.
TEST_F(SessionTest, AKeptRowStaysValidAfterTheResultGoes) {
  fe::Row kept;
  std::vector<std::int64_t> seen;
  {
    const fe::Result result = fe::Session::process().call(request(fe::Method::Tree, kFive, 3));
    seen = rowOf(result);
    kept = result.row;
  }
  fe::Session::process().releaseMemory();
  EXPECT_EQ(std::vector<std::int64_t>(kept.indices.begin(), kept.indices.end()), seen);
}

// A seeded tree call equals a call on a registered stream of that seed.
TEST_F(SessionTest, ASeedIsANewStreamOfThatSeed) {
  fe::Session& session = fe::Session::process();
  const std::vector<std::int64_t> seeded = rowOf(session.call(request(fe::Method::Tree, kFive, 3)));
  fe::Request onStream = request(fe::Method::Tree, kFive, 3);
  onStream.source = fe::Source::Stream;
  onStream.streamId = session.newStream(7);
  EXPECT_EQ(rowOf(session.call(onStream)), seeded);
  EXPECT_TRUE(session.removeStream(onStream.streamId));
}

TEST_F(SessionTest, AReplayRunsOutAsTheHostSays) {
  const std::vector<double> variates{0.5};
  fe::Request r = request(fe::Method::Tree, kFive, 3);
  r.source = fe::Source::Replay;
  r.variates = variates;
  const fe::Result result = fe::Session::process().call(r);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->kind, fe::FailureKind::ReplayExhausted);
}

// The tree's calls continue on one stream; the keys method's row depends on w, k and seed alone.
TEST_F(SessionTest, RepeatedCallsDrawOnForTheTreeAndRepeatTheRowForKeys) {
  std::vector<double> w(1000);
  std::iota(w.begin(), w.end(), 1.0);
  for (const fe::Method method : {fe::Method::Tree, fe::Method::Keys}) {
    std::vector<std::vector<std::int64_t>> rows;
    const auto failure =
        fe::Session::process().callEach(request(method, w, 5), 3, [&rows](const fe::Result& r) {
          rows.emplace_back(r.row.indices.begin(), r.row.indices.end());
          return true;
        });
    ASSERT_FALSE(failure) << failure->text;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0] == rows[1] && rows[1] == rows[2], method == fe::Method::Keys);
  }
}

TEST_F(SessionTest, CallEachStopsWhenTheCallerSaysSo) {
  int calls = 0;
  const auto failure = fe::Session::process().callEach(
      request(fe::Method::Keys, kFive, 2), 10, [&calls](const fe::Result&) { return ++calls < 2; });
  EXPECT_FALSE(failure);
  EXPECT_EQ(calls, 2);
}

// A set flag ends a call of either method with Interrupted, and the next call works.
TEST_F(SessionTest, AnInterruptEndsEitherMethodsCallAndTheNextCallWorks) {
  std::vector<double> w(100000, 1.0);
  for (const fe::Method method : {fe::Method::Tree, fe::Method::Keys}) {
    fe::InterruptFlag flag{true};
    const fe::Result interrupted = fe::Session::process().call(request(method, w, 50000), &flag);
    ASSERT_TRUE(interrupted.failure);
    EXPECT_EQ(interrupted.failure->kind, fe::FailureKind::Interrupted);
    EXPECT_TRUE(interrupted.row.indices.empty());
    flag = false;
    EXPECT_EQ(rowOf(fe::Session::process().call(request(method, w, 5), &flag)).size(), 5u);
  }
}

// A call blocked behind another thread's (here the test thread holds the session's lock, as a
// fork handler does) ends with Interrupted when its flag is set, while the lock is still held,
// for the tree and for keys without a seed (whose seed is drawn under the lock); once the lock
// is free the next call works. Only the order of events is asserted: the join's ceiling guards
// against a hang alone.
TEST_F(SessionTest, ACallWaitingForTheLockEndsWhenItsFlagIsSet) {
  const std::vector<double> w(1000, 1.0);
  fe::Session& session = fe::Session::process();
  for (const fe::Method method : {fe::Method::Tree, fe::Method::Keys}) {
    fe::Request r = request(method, w, 10);
    r.source = fe::Source::DefaultStream;
    fe::InterruptFlag flag{false};
    std::atomic<bool> started{false};
    std::promise<fe::Result> ended;
    std::future<fe::Result> result = ended.get_future();
    session.holdForFork();
    std::thread caller([&] {
      started = true;
      ended.set_value(session.call(r, &flag));
    });
    while (!started) {
      std::this_thread::yield();
    }
    flag = true;
    const bool returned = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    session.releaseAfterFork();
    caller.join();
    ASSERT_TRUE(returned);
    const fe::Result interrupted = result.get();
    ASSERT_TRUE(interrupted.failure);
    EXPECT_EQ(interrupted.failure->kind, fe::FailureKind::Interrupted);
    flag = false;
    EXPECT_EQ(rowOf(session.call(r, &flag)).size(), 10u);
  }
}

// The keys method reads the caller's buffer during the call: a thread that flips every weight
// between 0 and 1 meanwhile may cost the call its row, but never gives an index out of range.
TEST_F(SessionTest, WeightsChangingDuringAKeysCallGiveAValidRowOrAnError) {
  std::vector<double> w(50000, 1.0);
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    for (double value = 0.0; !done.load(std::memory_order_relaxed); value = 1.0 - value) {
      for (double& weight : w) {
        std::atomic_ref<double>(weight).store(value, std::memory_order_relaxed);
      }
    }
  });
  for (int call = 0; call < 8; ++call) {
    fe::Request r = request(fe::Method::Keys, w, 25000);
    r.threads = 1 + call % 2;
    const fe::Result result = fe::Session::process().call(r);
    if (result.failure) {
      EXPECT_TRUE(result.failure->errorKind == ErrorKind::PosWeights ||
                  result.failure->kind == fe::FailureKind::HostError)
          << result.failure->text;
      EXPECT_TRUE(result.row.indices.empty());
      continue;
    }
    ASSERT_EQ(result.row.indices.size(), 25000u);
    for (const std::int64_t index : result.row.indices) {
      ASSERT_GE(index, 0);
      ASSERT_LT(index, 50000);
    }
  }
  done = true;
  flipper.join();
}

// Without a seed, the keys' seed comes from the default stream, so reseeding it repeats the row.
TEST_F(SessionTest, KeysWithoutASeedRepeatAfterReseedingTheDefaultStream) {
  fe::Session& session = fe::Session::process();
  const std::vector<double> w(100, 1.0);
  fe::Request r = request(fe::Method::Keys, w, 10);
  r.source = fe::Source::DefaultStream;
  session.reseedDefaultStream(11);
  const std::vector<std::int64_t> first = rowOf(session.call(r));
  const std::vector<std::int64_t> second = rowOf(session.call(r));
  session.reseedDefaultStream(11);
  EXPECT_EQ(rowOf(session.call(r)), first);
  EXPECT_NE(second, first);
}

TEST_F(SessionTest, TheDetailLineCountsAsTheCallerDoes) {
  const std::vector<double> w{1.0, 2.0, -1.5, 1.0};
  for (const fe::Method method : {fe::Method::Tree, fe::Method::Keys}) {
    fe::Request r = request(method, w, 2);
    const fe::Result oneBased = fe::Session::process().call(r);
    ASSERT_TRUE(oneBased.failure);
    EXPECT_EQ(oneBased.failure->errorKind, ErrorKind::NegativeWeight);
    EXPECT_EQ(oneBased.failure->detail, "element 3 is the first negative weight: -1.5");
    r.numbering = fe::Numbering::ZeroBased;
    EXPECT_EQ(fe::Session::process().call(r).failure->detail,
              "weights[2] is the first negative weight: -1.5");
  }
}

// Weights that are no real vector are InputWType for both methods: the tree's module refuses them,
// the keys method by the same rule.
TEST_F(SessionTest, WeightsThatAreNoRealVectorAreRefusedByBothMethods) {
  const std::vector<double> four{1, 2, 3, 4};
  for (const fe::Method method : {fe::Method::Tree, fe::Method::Keys}) {
    fe::Request r = request(method, four, 1);
    for (const fe::Weights& weights :
         {fe::Weights::shaped(four, {2, 2}), fe::Weights::notReal({1, 4}),
          fe::Weights::shaped(four, {1, 2, 2})}) {
      r.weights = weights;
      const fe::Result result = fe::Session::process().call(r);
      ASSERT_TRUE(result.failure);
      EXPECT_EQ(result.failure->errorKind, ErrorKind::InputWType);
      EXPECT_EQ(result.failure->identifier, "lotpick:InputWType");
    }
    // Trailing extents of 1 past the second do not count.
    r.weights = fe::Weights::shaped(four, {4, 1, 1});
    EXPECT_EQ(rowOf(fe::Session::process().call(r)).size(), 1u);
  }
}

// Dask: the chunks report, the reduction decides, whatever the chunking.
std::vector<fe::ChunkReport> reportsOf(const std::vector<double>& w,
                                       const std::vector<std::size_t>& chunks, double k) {
  std::vector<fe::ChunkReport> reports;
  std::size_t offset = 0;
  for (const std::size_t size : chunks) {
    reports.push_back(
        fe::reportChunk(std::span<const double>(w).subspan(offset, size), offset, k, 7, 1));
    offset += size;
  }
  return reports;
}

fe::Result finished(const std::vector<double>& w, const std::vector<std::size_t>& chunks,
                    double k) {
  const std::vector<fe::ChunkReport> reports = reportsOf(w, chunks, k);
  // In two steps, the later chunks first, as a reduction may combine them.
  const std::size_t half = reports.size() / 2;
  const std::vector<fe::ChunkReport> steps{
      fe::combineReports(std::span(reports).subspan(half), k, 1),
      fe::combineReports(std::span(reports).first(half), k, 1)};
  return fe::finishReports(fe::combineReports(steps, k, 1), k, 1, fe::Numbering::ZeroBased);
}

TEST_F(SessionTest, ChunkedKeysGiveTheInMemoryRowForEveryChunking) {
  std::vector<double> w(40);
  std::iota(w.begin(), w.end(), 0.0);
  fe::Request r = request(fe::Method::Keys, w, 7);
  const std::vector<std::int64_t> inMemory = rowOf(fe::Session::process().call(r));
  for (const std::vector<std::size_t>& chunks :
       {std::vector<std::size_t>{40}, {1, 39}, {10, 10, 10, 10}, {3, 0, 30, 7}}) {
    EXPECT_EQ(rowOf(finished(w, chunks, 7)), inMemory);
  }
}

// A group of rows, given in any order and in parts, gets the k smallest of the keys that the whole
// vector gives its elements: the keys row of the vector with every other weight set to 0.
TEST_F(SessionTest, AGroupsReportHoldsTheWholeVectorsKeysOfItsPositions) {
  std::vector<double> w(60);
  std::iota(w.begin(), w.end(), 1.0);
  const std::vector<std::uint64_t> group{41, 3, 17, 59, 8, 30, 22, 0, 12, 50};
  std::vector<double> masked(w.size(), 0.0);
  std::vector<double> groupWeights;
  for (const std::uint64_t at : group) {
    masked[at] = w[at];
    groupWeights.push_back(w[at]);
  }
  const double k = 4;
  const std::vector<std::int64_t> expected =
      rowOf(fe::Session::process().call(request(fe::Method::Keys, masked, k)));
  const std::span<const double> weights(groupWeights);
  const std::span<const std::uint64_t> positions(group);
  const std::vector<fe::ChunkReport> parts{
      fe::reportPositions(weights.subspan(6), positions.subspan(6), k, 7),
      fe::reportPositions(weights.first(6), positions.first(6), k, 7)};
  const fe::ChunkReport whole = fe::combineReports(parts, k, 1);
  EXPECT_EQ(whole.elements, group.size());
  EXPECT_EQ(rowOf(fe::finishGroup(whole, 0, w.size(), k, 1, fe::Numbering::ZeroBased)), expected);
}

// A set interrupt flag ends a group's report before it reads on.
TEST_F(SessionTest, AnInterruptEndsAGroupsReport) {
  const std::vector<double> weights(10, 1.0);
  const std::vector<std::uint64_t> positions{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const fe::InterruptFlag set{true};
  EXPECT_THROW((void)fe::reportPositions(weights, positions, 2, 7, &set),
               lotpick::keys::Interrupted);
}

// A group of one row gives that row for k = 1 whatever its weight, as one weight gives [0].
TEST_F(SessionTest, AGroupOfOneRowGivesThatRow) {
  for (const double w : {0.0, 2.0, kNaN}) {
    const std::vector<double> weights{w};
    const std::vector<std::uint64_t> positions{13};
    const fe::ChunkReport report = fe::reportPositions(weights, positions, 1, 7);
    EXPECT_EQ(rowOf(fe::finishGroup(report, 13, 20, 1, 1, fe::Numbering::ZeroBased)),
              std::vector<std::int64_t>{13});
  }
}

// A refused weight is named by its position in the whole vector, the lowest one first.
TEST_F(SessionTest, AGroupsNegativeWeightIsNamedByItsPosition) {
  const std::vector<double> weights{1.0, -2.0, 3.0, -1.0};
  const std::vector<std::uint64_t> positions{4, 19, 2, 11};
  const fe::Result result = fe::finishGroup(fe::reportPositions(weights, positions, 2, 7), 4, 20, 2,
                                            1, fe::Numbering::ZeroBased);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->errorKind, ErrorKind::NegativeWeight);
  EXPECT_EQ(result.failure->detail, "weights[11] is the first negative weight: -1");
}

// Past the trimming size the kept candidates are cut down as they come: the row stays the same.
TEST_F(SessionTest, ALargeGroupsReportIsTheChunkReportOfItsWeights) {
  std::vector<double> w(20000);
  std::vector<std::uint64_t> positions(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    w[i] = static_cast<double>(i % 97) + 0.5;
    positions[i] = i;
  }
  const fe::ChunkReport byPositions = fe::reportPositions(w, positions, 100, 7);
  const fe::ChunkReport byChunk = fe::reportChunk(w, 0, 100, 7, 1);
  EXPECT_EQ(byPositions.candidates, byChunk.candidates);
  EXPECT_EQ(byPositions.positives, byChunk.positives);
}

struct ChunkErrorCase {
  const char* name;
  std::vector<double> w;
  double k;
  std::optional<ErrorKind> kind;  // none: a row of k
  const char* detail;
};

// Named, not dumped byte by byte: gtest would read the struct's padding.
void PrintTo(const ChunkErrorCase& c, std::ostream* os) { *os << c.name; }

class ChunkErrors : public SessionTest, public testing::WithParamInterface<ChunkErrorCase> {};

// The error is the in-memory keys call's, with its detail line, for chunks of every size.
TEST_P(ChunkErrors, AreTheInMemoryCallsWhateverTheChunking) {
  const ChunkErrorCase& c = GetParam();
  fe::Request r = request(fe::Method::Keys, c.w, c.k);
  r.numbering = fe::Numbering::ZeroBased;
  const fe::Result inMemory = fe::Session::process().call(r);
  for (std::size_t size = 1; size <= c.w.size(); ++size) {
    std::vector<std::size_t> chunks(c.w.size() / size, size);
    if (c.w.size() % size != 0) {
      chunks.push_back(c.w.size() % size);
    }
    const fe::Result chunked = finished(c.w, chunks, c.k);
    ASSERT_EQ(chunked.failure.has_value(), c.kind.has_value()) << "chunks of " << size;
    ASSERT_EQ(inMemory.failure.has_value(), c.kind.has_value());
    if (c.kind) {
      EXPECT_EQ(chunked.failure->errorKind, c.kind) << "chunks of " << size;
      EXPECT_EQ(inMemory.failure->errorKind, c.kind);
      EXPECT_EQ(chunked.failure->detail, c.detail) << "chunks of " << size;
      EXPECT_EQ(inMemory.failure->detail, c.detail);
    } else {
      EXPECT_EQ(rowOf(chunked), rowOf(inMemory));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkErrors,
    testing::Values(
        ChunkErrorCase{"NaNFirstNegativeLast",
                       {kNaN, 1, 1, 1, 1, -1},
                       2,
                       ErrorKind::NegativeWeight,
                       "weights[5] is the first negative weight: -1"},
        ChunkErrorCase{"TwoNegatives",
                       {1, 1, -2, 1, -1},
                       2,
                       ErrorKind::NegativeWeight,
                       "weights[2] is the first negative weight: -2"},
        ChunkErrorCase{"NaNAlone", {1, 1, 1, kNaN}, 2, ErrorKind::BinaryTreeAlgorithmFailed, ""},
        ChunkErrorCase{"FewPositives",
                       {0, 1, 0, 1, 0},
                       3,
                       ErrorKind::PosWeights,
                       "k is 3 but only 2 of the 5 weights are positive"},
        ChunkErrorCase{
            "KPastN", {1, 1, 1}, 4, ErrorKind::KTooLarge, "k is 4 but there are only 3 weights"},
        ChunkErrorCase{"KNaN", {1, 1, 1}, kNaN, ErrorKind::InputKType, ""},
        ChunkErrorCase{"KZeroOverNaN", {kNaN, -1, 1}, 0, std::nullopt, ""},
        ChunkErrorCase{"OneWeightNaN", {kNaN}, 1, std::nullopt, ""},
        ChunkErrorCase{"Row", {0, 3, 1, 0, 2, 5}, 3, std::nullopt, ""}),
    [](const testing::TestParamInfo<ChunkErrorCase>& tested) { return tested.param.name; });

}  // namespace
