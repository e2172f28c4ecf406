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
#include <tuple>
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

// A front end's own name for an element stands in the detail line for the numbering's, for both
// methods and both weights a line names; it is asked only for the element named.
TEST_F(SessionTest, AFrontEndsNamingNamesTheElement) {
  for (const fe::Method method : {fe::Method::Tree, fe::Method::Keys}) {
    for (const auto& [w, k, detail] :
         {std::tuple{std::vector<double>{1.0, 2.0, -1.5, 1.0}, 2.0,
                     "row 'c' is the first negative weight: -1.5"},
          std::tuple{std::vector<double>{kNaN}, 0.0,
                     "row 'a' is the first NaN weight: give it a number (0 to never draw it)"}}) {
      std::vector<std::uint64_t> asked;
      fe::Request r = request(method, w, k);
      r.elementName = [&asked](std::uint64_t index) {
        asked.push_back(index);
        return "row '" + std::string(1, static_cast<char>('a' + index)) + "'";
      };
      const fe::Result result = fe::Session::process().call(r);
      ASSERT_TRUE(result.failure);
      EXPECT_EQ(result.failure->detail, detail);
      EXPECT_EQ(asked.size(), 1U);
    }
    std::vector<std::uint64_t> asked;
    const std::vector<double> onePositive{1.0, 0.0};
    fe::Request fewPositive = request(method, onePositive, 2);
    fewPositive.elementName = [&asked](std::uint64_t index) {
      asked.push_back(index);
      return std::string("row");
    };
    EXPECT_EQ(fe::Session::process().call(fewPositive).failure->errorKind, ErrorKind::PosWeights);
    EXPECT_TRUE(asked.empty());
  }
}

// The command's tree gives the module's own answer for n = 1 and k = 0, the weights unread; the
// keys method checks them whole whatever the request says.
TEST_F(SessionTest, TheModulesAnswerIsTheTreesAlone) {
  const std::vector<double> negative{-5.0};
  for (const fe::Method method : {fe::Method::Tree, fe::Method::Keys}) {
    for (const double k : {0.0, 1.0}) {
      fe::Request r = request(method, negative, k);
      r.weightCheck = fe::WeightCheck::ModulesAnswer;
      const fe::Result result = fe::Session::process().call(r);
      if (method == fe::Method::Tree) {
        EXPECT_EQ(rowOf(result).size(), static_cast<std::size_t>(k));
      } else {
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->errorKind, ErrorKind::NegativeWeight);
      }
    }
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

// A group of one row gives that row for k = 1 when its weight is positive; its weight is checked as
// every weight is.
TEST_F(SessionTest, AGroupOfOneRowGivesThatRowWhenItsWeightIsPositive) {
  const std::vector<std::uint64_t> positions{13};
  const auto finish = [&](double w) {
    const std::vector<double> weights{w};
    return fe::finishGroup(fe::reportPositions(weights, positions, 1, 7), 13, 20, 1, 1,
                           fe::Numbering::ZeroBased);
  };
  EXPECT_EQ(rowOf(finish(2.0)), std::vector<std::int64_t>{13});
  for (const double w : {0.0, kNaN}) {
    const fe::Result refused = finish(w);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->errorKind, ErrorKind::PosWeights);
  }
  const fe::Result negative = finish(-1.0);
  ASSERT_TRUE(negative.failure);
  EXPECT_EQ(negative.failure->detail, "weights[13] is the first negative weight: -1");
}

// A group's NaN is named by its lowest position, whatever the order of its rows and parts.
TEST_F(SessionTest, AGroupsNaNIsNamedByItsLowestPosition) {
  const std::vector<double> weights{1.0, kNaN, 3.0, kNaN};
  const std::vector<std::uint64_t> positions{4, 19, 2, 11};
  const std::span<const double> w(weights);
  const std::span<const std::uint64_t> at(positions);
  const std::vector<fe::ChunkReport> parts{fe::reportPositions(w.subspan(3), at.subspan(3), 1, 7),
                                           fe::reportPositions(w.first(3), at.first(3), 1, 7)};
  const fe::Result result =
      fe::finishGroup(fe::combineReports(parts, 1, 1), 4, 20, 1, 1, fe::Numbering::ZeroBased);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->errorKind, ErrorKind::BinaryTreeAlgorithmFailed);
  EXPECT_EQ(result.failure->detail,
            "weights[11] is the first NaN weight: give it a number (0 to never draw it)");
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

}  // namespace
