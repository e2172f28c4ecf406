// The groups drawn in the core: sampleGroups against a plain reference and against the per-group
// reports (reportPositions, finishGroup) whose rows it keeps, its refusals as a table, and the
// partitioned form (reportGroups, combineGroupReports, finishGroups) against sampleGroups.
#include <gtest/gtest.h>
#include <lotpick/frontend.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fe = lotpick::frontend;
using lotpick::kinds::ErrorKind;
using Positions = std::vector<std::int64_t>;

// Draws rows group by group along several routes and requires the same answer from each. A Frame
// is drawn at random or written out in a table, a plain sort by key works out the expected rows,
// and requestOf turns the frame into a call of sampleGroups. The partition tests cut a frame into
// runs, report each run, merge the reports and finish them, then compare with the call on the
// whole frame. A row's key comes from its weight, its position in the whole frame and the seed, so
// the routes agree only if they share kSeed and pass true offsets.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kSeed = 11;

// Row i is weights[i] in group[i], so the two vectors must have equal length. Group numbers run
// from 0 to groups - 1, or are kNoGroup for a row that belongs to none.
struct Frame {
  std::vector<double> weights;
  std::vector<std::int64_t> group;
  std::uint64_t groups = 0;
};

// A random frame: weights with zeros (and +inf now and then), groups of very different sizes,
// some rows in no group and some group numbers with no rows.
Frame randomFrame(std::mt19937_64& random, std::uint64_t rows, std::uint64_t groups) {
  Frame frame;
  frame.groups = groups;
  std::uniform_real_distribution<double> weight(0.0, 3.0);
  // Of the twenty equally likely kinds, 0 gives a zero weight, 1 an infinite one and 2 a row in no
  // group, so each turns up in about one row in twenty.
  std::uniform_int_distribution<int> kind(0, 19);
  // Squared, so that low numbers get most rows.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (std::uint64_t i = 0; i < rows; ++i) {
    const int k = kind(random);
    frame.weights.push_back(k == 0 ? 0.0 : k == 1 ? kInf : weight(random));
    const double u = unit(random);
    // u is below 1, so the truncated product stays below groups. With 10 groups, u = 0.5 gives 2.5
    // and thus group 2, which puts about half of the rows in groups 0 to 2.
    frame.group.push_back(k == 2 ? fe::kNoGroup
                                 : static_cast<std::int64_t>(u * u * static_cast<double>(groups)));
  }
  return frame;
}

// The plain reference: each group's positive rows by (key, position), the first `count` of them,
// with the count as the rules give it.
struct Reference {
  Positions rows;
  // Running totals: group g's rows are those from ends[g - 1] (0 for the first group) up to
  // ends[g]. A group that gives no rows repeats the total before it.
  std::vector<std::uint64_t> ends;
};

std::uint64_t referenceCount(const fe::GroupSize& size, std::uint64_t rows,
                             std::uint64_t positives) {
  // Must come before the product, since an infinite fraction of 0 rows would be NaN.
  if (rows == 0) {
    return 0;
  }
  double wanted = size.k;
  if (size.fraction) {
    const double product = *size.fraction * static_cast<double>(rows);
    // nearbyint follows the current rounding mode, by default to nearest with ties to even: 0.5 of
    // 5 rows is 2.5 and gives 2, while 0.5 of 3 rows is 1.5 and also gives 2.
    wanted = size.rounding == fe::Rounding::Down ? std::floor(product) : std::nearbyint(product);
  }
  // Under WholeGroup a group gives at most its positive rows; under the other rule the cap is all
  // its rows, whatever their weights.
  const auto cap = static_cast<double>(size.small == fe::SmallGroup::WholeGroup ? positives : rows);
  // The minimum is taken while still in double, because converting an infinite count to an integer
  // is undefined. An infinite k with a cap of 3 gives 3.
  return static_cast<std::uint64_t>(std::min(wanted, cap));
}

Reference reference(const Frame& frame, const fe::GroupSize& size, std::uint64_t seed) {
  Reference out;
  for (std::uint64_t g = 0; g < frame.groups; ++g) {
    std::vector<lotpick::keys::Candidate> candidates;
    std::uint64_t rows = 0;
    for (std::uint64_t i = 0; i < frame.weights.size(); ++i) {
      if (frame.group[i] != static_cast<std::int64_t>(g)) {
        continue;
      }
      ++rows;
      if (frame.weights[i] > 0.0) {
        // The key is made with i, the row's position in the frame, and not with its place within
        // the group; the partitioned form needs the same positions to arrive at the same keys.
        candidates.push_back({lotpick::keys::elementKey(frame.weights[i], i, seed), i});
      }
    }
    std::sort(candidates.begin(), candidates.end());
    const std::uint64_t count = referenceCount(size, rows, candidates.size());
    // Refusals are not modelled here. Under SmallGroup::Refuse the count can be larger than the
    // number of candidates, so such a size may be passed only with a frame that the call accepts:
    // 4 rows with 2 positive ones and k = 3 would read past the end.
    for (std::uint64_t j = 0; j < count; ++j) {
      out.rows.push_back(static_cast<std::int64_t>(candidates[j].index));
    }
    out.ends.push_back(out.rows.size());
  }
  return out;
}

// Numbering is from 0, so the positions and group numbers in messages can be compared directly
// with the indices of the frame.
fe::GroupRequest requestOf(const Frame& frame, const fe::GroupSize& size,
                           std::optional<std::int64_t> threads = 1) {
  fe::GroupRequest request;
  request.weights = frame.weights;
  request.group = frame.group;
  request.groups = frame.groups;
  request.size = size;
  request.seed = kSeed;
  request.threads = threads;
  request.numbering = fe::Numbering::ZeroBased;
  return request;
}

// The failure's text is streamed only when the check fails, which is just when there is a failure
// to dereference. The check is not a fatal one because GoogleTest's fatal assertions need a
// function that returns void.
Positions rowsOf(const fe::GroupResult& result) {
  EXPECT_FALSE(result.failure) << result.failure->text << " / " << result.failure->detail;
  return {result.rows.indices.begin(), result.rows.indices.end()};
}

fe::GroupSize sizeK(double k, fe::SmallGroup small = fe::SmallGroup::Refuse) {
  fe::GroupSize size;
  size.k = k;
  size.small = small;
  return size;
}

// Once fraction is set, it decides the count and k plays no part, as referenceCount shows.
fe::GroupSize sizeFraction(double fraction, fe::Rounding rounding, fe::SmallGroup small) {
  fe::GroupSize size;
  size.fraction = fraction;
  size.rounding = rounding;
  size.small = small;
  return size;
}

// Every size rule, on random frames, on one thread and on several: the reference's rows and ends.
TEST(GroupTest, RowsAreEachGroupsSmallestKeysUnderEveryRule) {
  std::mt19937_64 random(5);
  // Each size that asks for rows uses WholeGroup, because random frames hold groups with too few
  // positive rows, which would otherwise be refused. k = 0 asks for nothing and can keep the
  // default. The fraction 2.0 wants twice the rows, so the cap decides.
  const std::vector<fe::GroupSize> sizes{
      sizeK(1, fe::SmallGroup::WholeGroup),
      sizeK(3, fe::SmallGroup::WholeGroup),
      sizeK(0),
      sizeK(kInf, fe::SmallGroup::WholeGroup),
      sizeFraction(0.5, fe::Rounding::HalfEven, fe::SmallGroup::WholeGroup),
      sizeFraction(0.3, fe::Rounding::Down, fe::SmallGroup::WholeGroup),
      sizeFraction(2.0, fe::Rounding::Down, fe::SmallGroup::WholeGroup),
  };
  for (int trial = 0; trial < 20; ++trial) {
    const Frame frame = randomFrame(random, 1 + random() % 400, 1 + random() % 30);
    for (const fe::GroupSize& size : sizes) {
      const Reference expected = reference(frame, size, kSeed);
      // The rows must not depend on the thread count, whether it is one, several or left unset.
      for (const std::optional<std::int64_t> threads :
           {std::optional<std::int64_t>(1), std::optional<std::int64_t>(3),
            std::optional<std::int64_t>()}) {
        const fe::GroupResult result = fe::sampleGroups(requestOf(frame, size, threads));
        EXPECT_EQ(rowsOf(result), expected.rows) << trial;
        EXPECT_EQ(result.ends, expected.ends) << trial;
      }
    }
  }
}

// Rows past the size of one piece of the bucketing (65536 rows), on several threads: the pieces'
// buckets join in position order.
TEST(GroupTest, ALargeFrameOnSeveralThreadsGivesTheReferenceRows) {
  std::mt19937_64 random(8);
  // 300000 rows make four full pieces of 65536 (262144 rows) and a fifth of 37856, so both the
  // joins and a short last piece are covered.
  const Frame frame = randomFrame(random, 300000, 700);
  for (const fe::GroupSize& size :
       {sizeK(5, fe::SmallGroup::WholeGroup),
        sizeFraction(0.01, fe::Rounding::HalfEven, fe::SmallGroup::WholeGroup)}) {
    const Reference expected = reference(frame, size, kSeed);
    for (const std::int64_t threads : {1, 4}) {
      const fe::GroupResult result = fe::sampleGroups(requestOf(frame, size, threads));
      EXPECT_EQ(rowsOf(result), expected.rows);
      EXPECT_EQ(result.ends, expected.ends);
    }
  }
}

// A group's rows are those that the per-group reports give for it (the rows of the frames' calls
// by group that worked before the groups were drawn in the core): wherever a group's report gave
// rows, the group gives them, under either rule.
TEST(GroupTest, EachGroupsRowsAreThoseOfItsPositionsReport) {
  std::mt19937_64 random(9);
  int compared = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const Frame frame = randomFrame(random, 20 + random() % 300, 1 + random() % 8);
    for (const double k : {1.0, 2.0, 4.0}) {
      // WholeGroup keeps one small group from refusing the whole call, so that the other groups
      // can still be compared.
      const fe::GroupResult result =
          fe::sampleGroups(requestOf(frame, sizeK(k, fe::SmallGroup::WholeGroup)));
      const Positions rows = rowsOf(result);
      for (std::uint64_t g = 0; g < frame.groups; ++g) {
        // w and at run in parallel: the group's weights and their positions in the frame, in
        // rising order.
        std::vector<double> w;
        std::vector<std::uint64_t> at;
        for (std::uint64_t i = 0; i < frame.group.size(); ++i) {
          if (frame.group[i] == static_cast<std::int64_t>(g)) {
            w.push_back(frame.weights[i]);
            at.push_back(i);
          }
        }
        // A group number without rows has no first position, and at[0] is read below.
        if (at.empty()) {
          continue;
        }
        // The report is given the frame's positions, not 0, 1, 2 and so on within the group, so
        // its keys are the ones that the grouped call uses.
        const fe::Result old =
            fe::finishGroup(fe::reportPositions(w, at, k, kSeed), at[0], frame.weights.size(), k, 1,
                            fe::Numbering::ZeroBased);
        // A one-row group of weight 0 was given whatever its weight: it has no rows to keep.
        if (old.failure || (at.size() == 1 && !(w[0] > 0.0))) {
          continue;
        }
        const std::uint64_t from = g == 0 ? 0 : result.ends[g - 1];
        EXPECT_EQ(Positions(rows.begin() + static_cast<std::ptrdiff_t>(from),
                            rows.begin() + static_cast<std::ptrdiff_t>(result.ends[g])),
                  Positions(old.row.indices.begin(), old.row.indices.end()))
            << trial << " group " << g;
        ++compared;
      }
    }
  }
  // Groups are skipped above in several cases, so this makes sure that the test did not pass by
  // comparing next to nothing. At most 20 * 3 * 8 = 480 comparisons are possible.
  EXPECT_GT(compared, 100);
}

// The refusals, as a table: a negative weight in any group first, then the first failing group in
// number order, its refusal in a call's order, its text naming the group and its detail line the
// row.
struct RefusalCase {
  const char* name;
  std::vector<double> weights;
  std::vector<std::int64_t> group;
  std::uint64_t groups;
  fe::GroupSize size;
  ErrorKind kind;
  // Empty when the size itself is refused, since no group is to blame then.
  std::optional<std::uint64_t> failedGroup;
  // Compared as a whole, unlike the text, of which only the start is checked.
  const char* detail;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

class GroupRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(GroupRefusalTest, RefusesTheFirstFailingGroup) {
  const RefusalCase& c = GetParam();
  const Frame frame{c.weights, c.group, c.groups};
  const fe::GroupResult result = fe::sampleGroups(requestOf(frame, c.size));
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->kind, fe::FailureKind::Refused);
  EXPECT_EQ(result.failure->errorKind, c.kind);
  EXPECT_EQ(result.failedGroup, c.failedGroup);
  EXPECT_EQ(result.failure->detail, c.detail);
  if (c.failedGroup) {
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the group's name.
    EXPECT_EQ(result.failure->text.rfind("In group " + std::to_string(*c.failedGroup) + ": ", 0),
              0U)
        << result.failure->text;
  }
  // A refusal gives no rows at all, not even those of groups that could have been drawn: in
  // GroupSmallerThanK, group 0 has its three rows, but group 1 fails.
  EXPECT_TRUE(result.rows.indices.empty());
}

const fe::GroupSize kOne = sizeK(1);
const fe::GroupSize kTwo = sizeK(2);
const fe::GroupSize kTwoWhole = sizeK(2, fe::SmallGroup::WholeGroup);

// Many rows hold two faults, so that the order shows. In NegativeInALaterGroupFirst, group 0 has
// no positive weight, yet the -3 in group 1 is reported. In LowestGroupNumberFirst, group 1 owns
// the first rows, yet the NaN in group 0 is reported. FractionPastTheRows computes 1.5 * 3 = 4.5,
// which rounds to the even 4, so its message says k is 4. NaN does not count as positive, which
// leaves PosWeightsBeforeNaN one positive weight out of three.
INSTANTIATE_TEST_SUITE_P(
    Table, GroupRefusalTest,
    testing::Values(
        RefusalCase{"NaNK", {1, 2}, {0, 0}, 1, sizeK(kNaN), ErrorKind::InputKType, {}, ""},
        RefusalCase{"NegativeK", {1, 2}, {0, 0}, 1, sizeK(-1), ErrorKind::InputKType, {}, ""},
        RefusalCase{"FractionalK", {1, 2}, {0, 0}, 1, sizeK(1.5), ErrorKind::InputKType, {}, ""},
        RefusalCase{"NegativeFraction",
                    {1, 2},
                    {0, 0},
                    1,
                    sizeFraction(-0.5, fe::Rounding::Down, fe::SmallGroup::Refuse),
                    ErrorKind::InputKType,
                    {},
                    ""},
        RefusalCase{"NaNFraction",
                    {1, 2},
                    {0, 0},
                    1,
                    sizeFraction(kNaN, fe::Rounding::Down, fe::SmallGroup::Refuse),
                    ErrorKind::InputKType,
                    {},
                    ""},
        // The size's refusal comes before any group's.
        RefusalCase{
            "SizeBeforeGroups", {-1, 2}, {0, 0}, 1, sizeK(-2), ErrorKind::InputKType, {}, ""},
        RefusalCase{"GroupSmallerThanK",
                    {1, 2, 3, 4, 5},
                    {0, 0, 0, 1, 1},
                    2,
                    sizeK(3),
                    ErrorKind::KTooLarge,
                    1,
                    "k is 3 but there are only 2 weights"},
        RefusalCase{"EmptyGroup",
                    {1, 2},
                    {0, 0},
                    2,
                    kOne,
                    ErrorKind::KTooLarge,
                    1,
                    "k is 1 but there are no weights"},
        RefusalCase{"FractionPastTheRows",
                    {1, 2, 3},
                    {0, 0, 0},
                    1,
                    sizeFraction(1.5, fe::Rounding::HalfEven, fe::SmallGroup::Refuse),
                    ErrorKind::KTooLarge,
                    0,
                    "k is 4 but there are only 3 weights"},
        // A negative weight in any group before any group's refusal, even one that a call makes
        // before it reads a weight.
        RefusalCase{"NegativeBeforeTooSmall",
                    {-1, 2},
                    {0, 0},
                    1,
                    sizeK(3),
                    ErrorKind::NegativeWeight,
                    0,
                    "weights[0] is the first negative weight: -1"},
        RefusalCase{"NegativeInALaterGroupFirst",
                    {0, -3, 1},
                    {0, 1, 2},
                    3,
                    kOne,
                    ErrorKind::NegativeWeight,
                    1,
                    "weights[1] is the first negative weight: -3"},
        RefusalCase{"LowestNegativePositionFirst",
                    {1, -2, -1},
                    {1, 1, 0},
                    2,
                    kOne,
                    ErrorKind::NegativeWeight,
                    1,
                    "weights[1] is the first negative weight: -2"},
        RefusalCase{"NegativeNamesTheFramesRow",
                    {1, 2, 3, -4, 5, -6},
                    {0, 0, 1, 1, 1, 1},
                    2,
                    kOne,
                    ErrorKind::NegativeWeight,
                    1,
                    "weights[3] is the first negative weight: -4"},
        RefusalCase{"NegativeWhateverK",
                    {1, 2, -3},
                    {0, 0, 0},
                    1,
                    sizeK(0),
                    ErrorKind::NegativeWeight,
                    0,
                    "weights[2] is the first negative weight: -3"},
        RefusalCase{"NegativeUnderWholeGroup",
                    {1, -2},
                    {0, 0},
                    1,
                    kTwoWhole,
                    ErrorKind::NegativeWeight,
                    0,
                    "weights[1] is the first negative weight: -2"},
        RefusalCase{"OneRowOfWeightZero",
                    {0},
                    {0},
                    1,
                    kOne,
                    ErrorKind::PosWeights,
                    0,
                    "k is 1 but the only weight is not positive"},
        RefusalCase{"TooFewPositive",
                    {1, 2, 0, 3, 0},
                    {0, 0, 1, 1, 1},
                    2,
                    kTwo,
                    ErrorKind::PosWeights,
                    1,
                    "k is 2 but only 1 of the 3 weights is positive"},
        RefusalCase{"OneRowOfNegativeWeight",
                    {-5},
                    {0},
                    1,
                    kOne,
                    ErrorKind::NegativeWeight,
                    0,
                    "weights[0] is the first negative weight: -5"},
        RefusalCase{"NaN",
                    {1, 2, 3, kNaN, kNaN},
                    {0, 0, 1, 1, 1},
                    2,
                    kOne,
                    ErrorKind::BinaryTreeAlgorithmFailed,
                    1,
                    "weights[3] is the first NaN weight: give it a number (0 to never draw it)"},
        RefusalCase{"NaNAtKZero",
                    {kNaN},
                    {0},
                    1,
                    sizeK(0),
                    ErrorKind::BinaryTreeAlgorithmFailed,
                    0,
                    "weights[0] is the first NaN weight: give it a number (0 to never draw it)"},
        RefusalCase{"NaNUnderWholeGroup",
                    {1, kNaN},
                    {0, 0},
                    1,
                    kTwoWhole,
                    ErrorKind::BinaryTreeAlgorithmFailed,
                    0,
                    "weights[1] is the first NaN weight: give it a number (0 to never draw it)"},
        // PosWeights before NaN, and negative before both.
        RefusalCase{"PosWeightsBeforeNaN",
                    {0, kNaN, 1},
                    {0, 0, 0},
                    1,
                    kTwo,
                    ErrorKind::PosWeights,
                    0,
                    "k is 2 but only 1 of the 3 weights is positive"},
        RefusalCase{"NegativeBeforeNaN",
                    {kNaN, -1, 1},
                    {0, 0, 0},
                    1,
                    kOne,
                    ErrorKind::NegativeWeight,
                    0,
                    "weights[1] is the first negative weight: -1"},
        // Else the first failing group in number order, wherever its rows lie.
        RefusalCase{"LowestGroupNumberFirst",
                    {0, 0, 3, kNaN},
                    {1, 1, 0, 0},
                    2,
                    kOne,
                    ErrorKind::BinaryTreeAlgorithmFailed,
                    0,
                    "weights[3] is the first NaN weight: give it a number (0 to never draw it)"}),
    [](const testing::TestParamInfo<RefusalCase>& shown) { return std::string(shown.param.name); });

// What the size rules give for small groups, rounding ties and k = 0.
struct CountCase {
  const char* name;
  std::vector<double> weights;
  std::vector<std::int64_t> group;
  std::uint64_t groups;
  fe::GroupSize size;
  // Counted by hand for each case, as running totals over the groups.
  std::vector<std::uint64_t> ends;
};

std::ostream& operator<<(std::ostream& out, const CountCase& c) { return out << c.name; }

class GroupCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(GroupCountTest, GivesEachGroupItsCount) {
  const CountCase& c = GetParam();
  const Frame frame{c.weights, c.group, c.groups};
  const fe::GroupResult result = fe::sampleGroups(requestOf(frame, c.size));
  const Reference expected = reference(frame, c.size, kSeed);
  EXPECT_EQ(rowsOf(result), expected.rows);
  EXPECT_EQ(result.ends, c.ends);
  // Holds the reference to the hand-counted totals as well, so an error that it shared with the
  // call would still show.
  EXPECT_EQ(expected.ends, c.ends);
}

// Parentheses matter: six elements of 1.0, where braces would give the two elements 6 and 1.
const std::vector<double> kSixOnes(6, 1.0);

// In WholeGroupGivesItsPositiveRows, group 0 has weights 1, 0 and 2 and gives two rows, and group
// 1 adds one, hence {2, 3}. In FractionOfAllRows, half of four rows is 2; counting only the two
// positive rows would give 1. The infinite fraction takes all six rows of group 0 and none of the
// empty group 1, hence {6, 6}.
INSTANTIATE_TEST_SUITE_P(
    Table, GroupCountTest,
    testing::Values(
        CountCase{"KZeroGivesNoRows", {1, 2, 0}, {0, 1, 1}, 2, sizeK(0), {0, 0}},
        CountCase{
            "NoGroupRowsAreLeftOut", {1, 2, 3}, {fe::kNoGroup, 0, fe::kNoGroup}, 1, kOne, {1}},
        CountCase{"OneRowGroups", {1, 2, 3}, {2, 0, 1}, 3, kOne, {1, 2, 3}},
        CountCase{"NoGroups", {1, 2}, {fe::kNoGroup, fe::kNoGroup}, 0, kOne, {}},
        CountCase{"EmptyFrame", {}, {}, 0, kOne, {}},
        CountCase{"EmptyGroupAtKZero", {1}, {1}, 2, sizeK(0), {0, 0}},
        CountCase{
            "WholeGroupGivesItsPositiveRows", {1, 0, 2, 5}, {0, 0, 0, 1}, 2, kTwoWhole, {2, 3}},
        CountCase{"WholeGroupOfNoPositiveRows", {0, 0}, {0, 0}, 1, kTwoWhole, {0}},
        CountCase{"EmptyGroupUnderWholeGroup", {1}, {0}, 2, kTwoWhole, {1, 1}},
        CountCase{"KInfinityUnderWholeGroup",
                  {1, 0, 2},
                  {0, 0, 0},
                  1,
                  sizeK(kInf, fe::SmallGroup::WholeGroup),
                  {2}},
        // 0.5 of 1, 3, 5 rows: 0.5, 1.5, 2.5 round to 0, 2, 2 (ties to even), and down to 0, 1, 2.
        CountCase{"FractionTiesToEven",
                  {1, 1, 1, 1, 1, 1, 1, 1, 1},
                  {0, 1, 1, 1, 2, 2, 2, 2, 2},
                  3,
                  sizeFraction(0.5, fe::Rounding::HalfEven, fe::SmallGroup::Refuse),
                  {0, 2, 4}},
        CountCase{"FractionDown",
                  {1, 1, 1, 1, 1, 1, 1, 1, 1},
                  {0, 1, 1, 1, 2, 2, 2, 2, 2},
                  3,
                  sizeFraction(0.5, fe::Rounding::Down, fe::SmallGroup::Refuse),
                  {0, 1, 3}},
        // The fraction counts every row of the group, zero weights too.
        CountCase{"FractionOfAllRows",
                  {1, 0, 0, 1},
                  {0, 0, 0, 0},
                  1,
                  sizeFraction(0.5, fe::Rounding::HalfEven, fe::SmallGroup::Refuse),
                  {2}},
        CountCase{"FractionCappedUnderWholeGroup",
                  {1, 0, 0, 1},
                  {0, 0, 0, 0},
                  1,
                  sizeFraction(1.0, fe::Rounding::HalfEven, fe::SmallGroup::WholeGroup),
                  {2}},
        CountCase{"InfiniteFractionOfAnEmptyGroup",
                  kSixOnes,
                  {0, 0, 0, 0, 0, 0},
                  2,
                  sizeFraction(kInf, fe::Rounding::HalfEven, fe::SmallGroup::WholeGroup),
                  {6, 6}}),
    [](const testing::TestParamInfo<CountCase>& shown) { return std::string(shown.param.name); });

// The front end's names: the group's in the text, the row's in the detail line.
TEST(GroupTest, TheFrontEndsNamesWordTheRefusal) {
  // Group 0 can be drawn, group 1 holds the NaN at row 2, and group 2 has only a zero weight.
  // Group 1 has the lowest number among the failing ones, so the refusal names 'b' and 'r2'.
  const Frame frame{{1, 3, kNaN, 0}, {0, 1, 1, 2}, 3};
  fe::GroupRequest request = requestOf(frame, kOne);
  request.groupName = [](std::uint64_t g) {
    return "group '" + std::string(1, static_cast<char>('a' + g)) + "'";
  };
  request.rowName = [](std::uint64_t p) { return "row 'r" + std::to_string(p) + "'"; };
  fe::GroupResult result = fe::sampleGroups(request);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->text.rfind("In group 'b': ", 0), 0U) << result.failure->text;
  EXPECT_EQ(result.failure->detail,
            "row 'r2' is the first NaN weight: give it a number (0 to never draw it)");
  const Frame negative{{1, 2, -3}, {0, 0, 0}, 1};
  // Starting from a new request drops the group naming function set above.
  request = requestOf(negative, kOne);
  request.rowName = [](std::uint64_t p) { return "row 'r" + std::to_string(p) + "'"; };
  result = fe::sampleGroups(request);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->detail, "row 'r2' is the first negative weight: -3");
  // Without names, in the request's numbering.
  request = requestOf(negative, kOne);
  // The numbering reaches both places: group 0 is worded as group 1, and row 2 as element 3.
  request.numbering = fe::Numbering::OneBased;
  result = fe::sampleGroups(request);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->text.rfind("In group 1: ", 0), 0U) << result.failure->text;
  EXPECT_EQ(result.failure->detail, "element 3 is the first negative weight: -3");
}

// A group number out of range, and counts that differ, are the front end's fault.
TEST(GroupTest, GroupNumbersOutOfRangeAreAHostError) {
  // With two groups, 2 is one too high and -2 lies below the range without being kNoGroup. The
  // last vector has two entries for three weights.
  for (const std::vector<std::int64_t>& group :
       std::vector<std::vector<std::int64_t>>{{0, 2, 0}, {0, -2, 0}, {0, 0}}) {
    const Frame frame{{1, 2, 3}, group, 2};
    fe::GroupRequest request = requestOf(frame, kOne);
    request.group = group;
    const fe::GroupResult result = fe::sampleGroups(request);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind, fe::FailureKind::HostError) << result.failure->text;
  }
  // Rows 1 and 2 are both out of range, and the message names the first of them.
  const Frame frame{{1, 2, 3}, {0, 5, 9}, 2};
  const fe::GroupResult result = fe::sampleGroups(requestOf(frame, kOne));
  ASSERT_TRUE(result.failure);
  EXPECT_NE(result.failure->text.find("row 1 is 5"), std::string::npos) << result.failure->text;
}

TEST(GroupTest, TooFewThreadsAreRefusedFirst) {
  const Frame frame{{1, 2}, {0, 0}, 1};
  // Zero threads and a NaN k are both wrong, so the result shows which is checked first.
  const fe::GroupResult result = fe::sampleGroups(requestOf(frame, sizeK(kNaN), 0));
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->misuse, fe::Misuse::TooFewThreads);
}

// A set flag ends the call with Interrupted, and the next call works.
TEST(GroupTest, AnInterruptEndsTheCall) {
  std::mt19937_64 random(3);
  const Frame frame = randomFrame(random, 10000, 10);
  // The flag is set before the call starts, so the outcome does not depend on timing.
  const fe::InterruptFlag set{true};
  const fe::GroupResult interrupted =
      fe::sampleGroups(requestOf(frame, sizeK(1, fe::SmallGroup::WholeGroup)), &set);
  ASSERT_TRUE(interrupted.failure);
  EXPECT_EQ(interrupted.failure->kind, fe::FailureKind::Interrupted);
  // sampleGroups turns an interrupt into a failure in its result, whereas reportGroups lets the
  // exception through to its caller.
  EXPECT_THROW(
      (void)fe::reportGroups(frame.weights, frame.group, frame.groups, 0, kOne, kSeed, &set),
      lotpick::keys::Interrupted);
  const fe::GroupResult next =
      fe::sampleGroups(requestOf(frame, sizeK(1, fe::SmallGroup::WholeGroup)));
  EXPECT_FALSE(next.failure);
}

// The partitioned form: the frame cut into random runs, each run's groups numbered by first
// appearance, the reports combined in a random order and in steps, then finished.
struct Part {
  fe::GroupReports report;
  // Indexed by the run's own group number: a run whose rows are in groups 7, 3, 7 has the numbers
  // 0, 1, 0 and the mapping {7, 3}.
  std::vector<std::int64_t> mapping;  // the run's group number to the whole's
};

Part reportRun(const Frame& frame, std::uint64_t from, std::uint64_t to,
               const fe::GroupSize& size) {
  Part part;
  // Indexed by the whole frame's group number; -1 means that the group has not appeared in this
  // run yet.
  std::vector<std::int64_t> local(frame.groups, -1);
  std::vector<std::int64_t> numbers;
  for (std::uint64_t i = from; i < to; ++i) {
    // Rows in no group stay in the run, because leaving one out would shift the positions of the
    // rows after it. They get no entry in the mapping.
    if (frame.group[i] == fe::kNoGroup) {
      numbers.push_back(fe::kNoGroup);
      continue;
    }
    const auto g = static_cast<std::uint64_t>(frame.group[i]);
    if (local[g] < 0) {
      local[g] = static_cast<std::int64_t>(part.mapping.size());
      part.mapping.push_back(frame.group[i]);
    }
    numbers.push_back(local[g]);
  }
  const std::span<const double> weights(frame.weights.data() + from, to - from);
  // Passing from as the offset makes the positions, and with them the keys, those of the whole
  // frame. The group count is only that of the groups seen in this run.
  part.report = fe::reportGroups(weights, numbers, part.mapping.size(), from, size, kSeed);
  return part;
}

// The reports are taken by reference, and each caller keeps them in a named vector until the merge
// has returned.
std::vector<fe::GroupReportsView> viewsOf(const std::vector<fe::GroupReports>& reports) {
  std::vector<fe::GroupReportsView> views;
  views.reserve(reports.size());
  for (const fe::GroupReports& report : reports) {
    views.push_back(report.view());
  }
  return views;
}

// The parts are taken by value, so the shuffle leaves the caller's order alone.
fe::GroupReports combineInSteps(std::vector<Part> parts, std::uint64_t groups,
                                std::mt19937_64& random) {
  std::shuffle(parts.begin(), parts.end(), random);
  std::vector<fe::GroupReports> partials;
  // Two or three parts at a time into a partial of the whole's numbers, then the partials.
  for (std::size_t first = 0; first < parts.size();) {
    // Takes two or three parts, or whatever is left: seven parts may go as 3, 3 and 1, so a merge
    // of a single report can occur too.
    const std::size_t count = std::min<std::size_t>(parts.size() - first, 2 + random() % 2);
    std::vector<fe::GroupReports> reports;
    std::vector<std::span<const std::int64_t>> mappings;
    for (std::size_t i = first; i < first + count; ++i) {
      reports.push_back(parts[i].report);
      // The span points into parts[i].mapping, so parts must not be changed between here and the
      // merge.
      mappings.emplace_back(parts[i].mapping);
    }
    partials.push_back(fe::combineGroupReports(viewsOf(reports), mappings, groups, 2));
    first += count;
  }
  // The partials already use the whole frame's group numbers, so each of them maps every group to
  // itself. All the spans below view this one vector.
  std::vector<std::int64_t> identity(groups);
  std::iota(identity.begin(), identity.end(), 0);
  const std::vector<std::span<const std::int64_t>> mappings(partials.size(), identity);
  return fe::combineGroupReports(viewsOf(partials), mappings, groups, 1);
}

TEST(GroupTest, PartitionsGiveTheRowsOfTheWholeFrame) {
  std::mt19937_64 random(21);
  // Here some sizes keep Refuse on purpose: random groups often have too few positive rows, and
  // the partitioned form must then word the same refusal as the whole call.
  const std::vector<fe::GroupSize> sizes{
      sizeK(2, fe::SmallGroup::WholeGroup), sizeK(1), sizeK(0),
      sizeFraction(0.4, fe::Rounding::HalfEven, fe::SmallGroup::WholeGroup),
      sizeFraction(0.5, fe::Rounding::Down, fe::SmallGroup::Refuse)};
  for (int trial = 0; trial < 30; ++trial) {
    Frame frame = randomFrame(random, 1 + random() % 500, 1 + random() % 12);
    if (trial % 3 == 0) {  // a bad weight now and then: the same refusal either way
      // Of the 30 trials, 0, 6, 12, 18 and 24 get a negative weight, and 3, 9, 15, 21 and 27 a
      // NaN.
      frame.weights[random() % frame.weights.size()] = trial % 2 == 0 ? -1.0 : kNaN;
    }
    for (const fe::GroupSize& size : sizes) {
      std::vector<Part> parts;
      for (std::uint64_t from = 0; from < frame.weights.size();) {
        // Each run has 1 to 120 rows, cut off at the end of the frame. The added 1 keeps a run
        // from being empty and the loop from standing still.
        const std::uint64_t to =
            std::min<std::uint64_t>(frame.weights.size(), from + 1 + random() % 120);
        parts.push_back(reportRun(frame, from, to, size));
        from = to;
      }
      const fe::GroupReports all = combineInSteps(parts, frame.groups, random);
      const fe::GroupRequest rules = requestOf(frame, size);
      const fe::GroupResult partitioned = fe::finishGroups(all.view(), frame.weights.size(), rules);
      const fe::GroupResult whole = fe::sampleGroups(rules);
      // Ends the test on a mismatch, since the branch below dereferences both failures.
      ASSERT_EQ(partitioned.failure.has_value(), whole.failure.has_value()) << trial;
      if (whole.failure) {
        EXPECT_EQ(partitioned.failure->errorKind, whole.failure->errorKind);
        EXPECT_EQ(partitioned.failure->text, whole.failure->text);
        // The detail names a row, so it matches only if the reports carry positions of the whole
        // frame and not of their run.
        EXPECT_EQ(partitioned.failure->detail, whole.failure->detail);
        EXPECT_EQ(partitioned.failedGroup, whole.failedGroup);
        continue;
      }
      EXPECT_EQ(rowsOf(partitioned), rowsOf(whole)) << trial;
      EXPECT_EQ(partitioned.ends, whole.ends);
      // The reference knows no refusals and can be held against the result only under WholeGroup.
      if (size.small == fe::SmallGroup::WholeGroup) {
        EXPECT_EQ(rowsOf(whole), reference(frame, size, kSeed).rows);
      }
    }
  }
}

// Up to a few dozen parts, a merge takes each group's smallest from the parts' heads; more are
// gathered and selected: both give the whole frame's rows, for k and for a fraction.
TEST(GroupTest, AMergeOfFewOrManyPartsGivesTheRowsOfTheWholeFrame) {
  std::mt19937_64 random(8);
  const Frame frame = randomFrame(random, 3000, 4);
  // 31, 32 and 33 lie close around the change from one way of merging to the other, with 2 and 100
  // well to either side.
  for (const std::uint64_t partCount : {2U, 31U, 32U, 33U, 100U}) {
    for (const fe::GroupSize& size :
         {sizeK(5, fe::SmallGroup::WholeGroup),
          sizeFraction(0.3, fe::Rounding::HalfEven, fe::SmallGroup::WholeGroup)}) {
      std::vector<fe::GroupReports> reports;
      std::vector<std::vector<std::int64_t>> mappings;
      const std::uint64_t rows = frame.weights.size();
      for (std::uint64_t i = 0; i < partCount; ++i) {
        // Each run ends where the next begins, and the last ends at the final row. With 33 parts
        // of 3000 rows, the first is rows 0 to 89 and the second starts at 90 and stops before
        // 181.
        Part part = reportRun(frame, rows * i / partCount, rows * (i + 1) / partCount, size);
        reports.push_back(std::move(part.report));
        mappings.push_back(std::move(part.mapping));
      }
      // These spans only view the mappings, which therefore have to outlive the merge.
      const std::vector<std::span<const std::int64_t>> spans(mappings.begin(), mappings.end());
      const fe::GroupReports all =
          fe::combineGroupReports(viewsOf(reports), spans, frame.groups, 1);
      const fe::GroupRequest rules = requestOf(frame, size);
      const fe::GroupResult partitioned = fe::finishGroups(all.view(), rows, rules);
      const fe::GroupResult whole = fe::sampleGroups(rules);
      // The frame has no negative or NaN weights and each size uses WholeGroup, so a failure on
      // either side is unexpected.
      ASSERT_FALSE(partitioned.failure) << partCount;
      ASSERT_FALSE(whole.failure);
      EXPECT_EQ(rowsOf(partitioned), rowsOf(whole)) << partCount;
      EXPECT_EQ(partitioned.ends, whole.ends) << partCount;
    }
  }
}

// A report whose group holds its candidates out of order would give rows that are not its
// smallest: the merge refuses it, and the finish refuses it as a HostError.
TEST(GroupTest, CandidatesOutOfOrderAreRefused) {
  const std::vector<double> weights{1, 2, 3, 4};
  const std::vector<std::int64_t> group{0, 0, 0, 0};
  fe::GroupReports report = fe::reportGroups(weights, group, 1, 0, sizeK(3), kSeed);
  // Fatal, because the swap below reads the element at index 2.
  ASSERT_EQ(report.candidates.size(), 3U);
  // Swapping the first and last of three sorted candidates reverses their order.
  std::swap(report.candidates[0], report.candidates[2]);
  const std::vector<fe::GroupReports> parts{report};
  const std::vector<std::int64_t> identity{0};
  const std::vector<std::span<const std::int64_t>> mappings{identity};
  EXPECT_THROW((void)fe::combineGroupReports(viewsOf(parts), mappings, 1, 1),
               std::invalid_argument);
  // The report goes straight to the finish, without a merge, to show that the finish checks the
  // order itself. The request's frame has no rows, since these come from the report and the total
  // of 4.
  const fe::GroupResult result =
      fe::finishGroups(report.view(), 4, requestOf(Frame{{}, {}, 1}, sizeK(3)));
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->kind, fe::FailureKind::HostError) << result.failure->text;
}

// A group's report keeps k candidates, or every positive one for a fraction.
TEST(GroupTest, AReportKeepsKCandidatesOrAllForAFraction) {
  const std::vector<double> weights(50, 1.0);
  const std::vector<std::int64_t> group(50, 0);
  const fe::GroupReports byK = fe::reportGroups(weights, group, 1, 0, sizeK(3), kSeed);
  EXPECT_EQ(byK.candidates.size(), 3U);
  EXPECT_TRUE(std::is_sorted(byK.candidates.begin(), byK.candidates.end()));
  const fe::GroupReports byFraction = fe::reportGroups(
      weights, group, 1, 0, sizeFraction(0.1, fe::Rounding::Down, fe::SmallGroup::Refuse), kSeed);
  // The fraction wants only 5 of these 50 rows, but other parts may add rows to the group. If they
  // bring it to 500, the count becomes 50, and all of those could come from this part, so none may
  // be dropped early.
  EXPECT_EQ(byFraction.candidates.size(), 50U);
}

// Partitions whose positions overlap (a wrong offset) give a row with a position twice: refused.
TEST(GroupTest, OverlappingPartitionsAreAHostError) {
  const std::vector<double> weights{1, 2, 3};
  const std::vector<std::int64_t> group{0, 0, 0};
  // Both reports claim offset 0, so positions 0 to 2 occur twice with equal keys. In sorted order
  // the duplicates stand side by side, and the three smallest must contain a repeated position.
  // The merge accepts this, and the finish refuses it.
  const std::vector<fe::GroupReports> parts{
      fe::reportGroups(weights, group, 1, 0, sizeK(3), kSeed),
      fe::reportGroups(weights, group, 1, 0, sizeK(3), kSeed)};
  const std::vector<std::int64_t> identity{0};
  const std::vector<std::span<const std::int64_t>> mappings(2, identity);
  const fe::GroupReports all = fe::combineGroupReports(viewsOf(parts), mappings, 1, 1);
  const fe::GroupResult result =
      fe::finishGroups(all.view(), 6, requestOf(Frame{{}, {}, 1}, sizeK(3)));
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->kind, fe::FailureKind::HostError) << result.failure->text;
}

TEST(GroupTest, MappingsOutOfRangeAreRefused) {
  const std::vector<double> weights{1, 2};
  const std::vector<std::int64_t> group{0, 0};
  const std::vector<fe::GroupReports> parts{fe::reportGroups(weights, group, 1, 0, kOne, kSeed)};
  // Sends the report's group 0 to number 1, while the whole has one group and so only the number
  // 0.
  const std::vector<std::int64_t> wrong{1};
  const std::vector<std::span<const std::int64_t>> mappings{wrong};
  EXPECT_THROW((void)fe::combineGroupReports(viewsOf(parts), mappings, 1, 1),
               std::invalid_argument);
}

}  // namespace
