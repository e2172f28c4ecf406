// The entry point's tests of its arguments, in their fixed order, through the loaded plug-in.
#include "tests/support/plugin_call.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace {

using namespace plugin_test;
using zel::host::ArrayPtr;

// Five distinct positive weights, so n is 5 in the tests that use them: every whole k from 0 to 5
// can be drawn, and 6 is the smallest whole k that is too large.
const double kWeights[] = {1.0, 2.0, 3.0, 4.0, 5.0};
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Argument counts ----

struct CountCase {
  const char* name;
  int outputCount;
  int inputCount;  // taken from the front of (stream object, w, k, extra)
  // Compared with the text errorKind gives: "none" for a call without an error, "StandardError 3"
  // for too many outputs, "StandardError 2" for too few inputs.
  const char* expected;
};

// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// struct it prints.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

// The order of the rows matters: ReturningErrMsgTest takes rows 1, 2 and 3 by index, so a row
// added before them changes what that test runs. Row 1 has both counts wrong and expects the
// output error, which fixes the order of the two tests.
const CountCase kCountCases[] = {
    {"TwoOutputs", 2, 3, "StandardError 3"},
    {"TwoOutputsOneInputOutputsFirst", 2, 1, "StandardError 3"},
    {"NoInputs", 1, 0, "StandardError 2"},
    {"OneInput", 0, 1, "StandardError 2"},
    {"NoOutputsTwoInputs", 0, 2, "none"},
    {"OneOutputTwoInputs", 1, 2, "none"},
    {"ThreeInputs", 1, 3, "none"},
    {"FourthInputIgnored", 1, 4, "none"},
};

class CountTest : public PluginTest, public ::testing::WithParamInterface<CountCase> {};

// The same k of 2 serves both forms, so each accepted call must give a 1 by 2 row, and the number
// of stream lookups tells which form was picked.
TEST_P(CountTest, CountsAreTestedFirstAndPickTheForm) {
  const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(1));
  const ArrayPtr stream = zel::host::makeStreamObject(id);
  const ArrayPtr w = zel::host::makeDoubleRow(kWeights);
  const ArrayPtr k = zel::host::makeDoubleScalar(2.0);
  // A 2 by 2 char matrix has the wrong class and shape for w and for k, so the four-input case can
  // only end in "none" if this array is left untested.
  const ArrayPtr extra = zel::host::makeNumeric(vxCHAR_CLASS, {2, 2});  // never read
  // The two-input form is (w, k); the others take the stream object first.
  const std::vector<const vxArray*> all =
      GetParam().inputCount == 2
          ? std::vector<const vxArray*>{w.get(), k.get()}
          : std::vector<const vxArray*>{stream.get(), w.get(), k.get(), extra.get()};
  // Cuts the list to its first inputCount entries: 0 gives an empty span, 1 the stream object
  // alone. The count must not exceed the size of the list, which is 4, or 2 for the two-input
  // form.
  const std::span<const vxArray* const> inputs(all.data(),
                                               static_cast<std::size_t>(GetParam().inputCount));
  const zel::host::CallOutcome outcome =
      zel::host::callModule(plugin().entry(), GetParam().outputCount, inputs);
  // Removed before the checks, because a failing ASSERT returns from the test at once and would
  // leave the stream registered.
  zel::host::removeStream(id);

  EXPECT_EQ(errorKind(outcome.error), GetParam().expected);
  if (outcome.error) {
    EXPECT_EQ(outcome.output, nullptr);
  } else {
    // Slot 0 holds the result whatever the output count.
    ASSERT_NE(outcome.output, nullptr);
    EXPECT_EQ(zel::host::dimsOf(outcome.output.get()), (std::vector<std::size_t>{1, 2}));
    // With three or more inputs the stream object is looked up exactly once; the (w, k) form looks
    // up none.
    EXPECT_EQ(outcome.stats.findCalls, GetParam().inputCount >= 3 ? 1u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, CountTest, ::testing::ValuesIn(kCountCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Should the host's vxErrMsg return, the call ends there: nothing more is read or created.
class ReturningErrMsgTest : public PluginTest, public ::testing::WithParamInterface<CountCase> {};

// With the switch set, the outcome carries no error even though the counts are wrong. That the
// entry point stopped shows only in the empty output slot and in the absence of scratch blocks.
TEST_P(ReturningErrMsgTest, EntryPointReturnsAtOnce) {
  zel::host::switches().errMsgReturns = true;
  const ArrayPtr w = zel::host::makeDoubleRow(kWeights);
  // One array is enough because the chosen rows pass at most one input. A row with more would make
  // the span run past the end of this vector.
  const std::vector<const vxArray*> all{w.get()};
  const std::span<const vxArray* const> inputs(all.data(),
                                               static_cast<std::size_t>(GetParam().inputCount));
  const zel::host::CallOutcome outcome =
      zel::host::callModule(plugin().entry(), GetParam().outputCount, inputs);
  EXPECT_EQ(errorKind(outcome.error), "none");
  EXPECT_EQ(outcome.output, nullptr);
  EXPECT_EQ(outcome.stats.scratchBlocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Counts, ReturningErrMsgTest,
                         ::testing::Values(kCountCases[1], kCountCases[2], kCountCases[3]),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- The stream object is bound before w and k are looked at ----

struct StreamFirstCase {
  const char* name;
  // A function instead of an array: the table then holds only a pointer, and each test makes its
  // own w when it runs.
  ArrayPtr (*w)();
  double k;
};

void PrintTo(const StreamFirstCase& c, std::ostream* os) { *os << c.name; }

// The first three requests are wrong in w or k, for instance k = 6 against 5 weights. The last two
// have trivial answers that need no variate, so they show that the stream is tested even when
// nothing would be drawn from it.
const StreamFirstCase kBadArguments[] = {
    {"BadW",
     [] {
       return zel::host::makeNumeric(vxCHAR_CLASS, {1, 3});
     },
     1.0},
    {"BadK", [] { return zel::host::makeDoubleRow(kWeights); }, 2.5},
    {"KTooLarge", [] { return zel::host::makeDoubleRow(kWeights); }, 6.0},
    {"KZero", [] { return zel::host::makeDoubleRow(kWeights); }, 0.0},
    {"SingleWeight", [] { return zel::host::makeDoubleScalar(1.0); }, 1.0},
};

class StreamFirstTest : public PluginTest, public ::testing::WithParamInterface<StreamFirstCase> {};

TEST_P(StreamFirstTest, UnusableStreamWinsOverABadOrTrivialRequest) {
  // Registering and then removing a stream gives an id that was once valid, which is reported as
  // NullResource, unlike the id 0, which is InvalidHandle.
  const std::uint64_t deadId = zel::host::registerStream(zel::host::makeMersenneStream(1));
  zel::host::removeStream(deadId);
  const struct {
    ArrayPtr object;
    const char* expected;
  } streams[] = {
      {zel::host::makeObject({1, 1}), "InvalidHandle"},
      {zel::host::makeStreamObject(0), "InvalidHandle"},
      {zel::host::makeStreamObject(deadId), "NullResource"},
  };
  const ArrayPtr w = GetParam().w();
  const ArrayPtr k = zel::host::makeDoubleScalar(GetParam().k);
  for (const auto& stream : streams) {
    const zel::host::CallOutcome outcome = callPlugin(1, {stream.object.get(), w.get(), k.get()});
    EXPECT_EQ(errorKind(outcome.error), stream.expected);
    EXPECT_EQ(outcome.output, nullptr);  // fails before any output exists
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, StreamFirstTest, ::testing::ValuesIn(kBadArguments),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- w's class, shape and complexity ----

struct ArrayCase {
  const char* name;
  vxClassID classId;
  std::vector<std::size_t> dims;
  vxComplexity complexity;
  // The error expected when k is good; "none" means that the array passes.
  const char* expected;
};

void PrintTo(const ArrayCase& c, std::ostream* os) { *os << c.name; }

class WeightShapeTest : public PluginTest, public ::testing::WithParamInterface<ArrayCase> {};

// k = 0 passes every test of k, so that only w decides; with k bad too, w's error still wins.
TEST_P(WeightShapeTest, OnlyARealDoubleVectorIsAccepted) {
  const ArrayPtr w =
      zel::host::makeNumeric(GetParam().classId, GetParam().dims, GetParam().complexity);
  const ArrayPtr k = zel::host::makeDoubleScalar(0.0);
  EXPECT_EQ(errorKind(callPlugin(1, {w.get(), k.get()}).error), GetParam().expected);

  // A char k is refused whatever its value, so this second call has at least one bad argument in
  // every case. An accepted w such as DoubleRow lets k's error through, while Matrix still reports
  // InputWType.
  const ArrayPtr badK = zel::host::makeNumeric(vxCHAR_CLASS, {1, 1});
  // One side has to be a std::string, since comparing two const char pointers would compare
  // addresses and not text.
  const std::string expected =
      GetParam().expected == std::string("none") ? "InputKType" : "InputWType";
  EXPECT_EQ(errorKind(callPlugin(1, {w.get(), badK.get()}).error), expected);
}

// A vector here has two dimensions, at least one of them 1. So 1 by 0 and 0 by 1 pass although
// they are empty, while 0 by 0 and 1 by 3 by 2 do not.
INSTANTIATE_TEST_SUITE_P(
    Arrays, WeightShapeTest,
    ::testing::Values(ArrayCase{"DoubleRow", vxDOUBLE_CLASS, {1, 4}, vxREAL, "none"},
                      ArrayCase{"DoubleColumn", vxDOUBLE_CLASS, {4, 1}, vxREAL, "none"},
                      ArrayCase{"DoubleScalar", vxDOUBLE_CLASS, {1, 1}, vxREAL, "none"},
                      ArrayCase{"EmptyRow", vxDOUBLE_CLASS, {1, 0}, vxREAL, "none"},
                      ArrayCase{"EmptyColumn", vxDOUBLE_CLASS, {0, 1}, vxREAL, "none"},
                      ArrayCase{"ZeroByZero", vxDOUBLE_CLASS, {0, 0}, vxREAL, "InputWType"},
                      ArrayCase{"Matrix", vxDOUBLE_CLASS, {2, 2}, vxREAL, "InputWType"},
                      ArrayCase{"ThreeDimensions", vxDOUBLE_CLASS, {1, 3, 2}, vxREAL, "InputWType"},
                      ArrayCase{"ComplexRow", vxDOUBLE_CLASS, {1, 4}, vxCOMPLEX, "InputWType"},
                      ArrayCase{"SingleRow", vxSINGLE_CLASS, {1, 4}, vxREAL, "InputWType"},
                      ArrayCase{"Int32Row", vxINT32_CLASS, {1, 4}, vxREAL, "InputWType"},
                      ArrayCase{"Uint8Row", vxUINT8_CLASS, {1, 4}, vxREAL, "InputWType"},
                      ArrayCase{"LogicalRow", vxLOGICAL_CLASS, {1, 4}, vxREAL, "InputWType"},
                      ArrayCase{"CharRow", vxCHAR_CLASS, {1, 4}, vxREAL, "InputWType"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- k's class, shape and complexity ----

class SampleSizeShapeTest : public PluginTest, public ::testing::WithParamInterface<ArrayCase> {};

// The value is 0 in each case, which is a valid k, so a refusal can only come from the class,
// shape or complexity.
TEST_P(SampleSizeShapeTest, OnlyARealDoubleScalarIsAccepted) {
  const ArrayPtr w = zel::host::makeDoubleRow(kWeights);
  const ArrayPtr k = zel::host::makeNumeric(GetParam().classId, GetParam().dims,
                                            GetParam().complexity);  // zero-filled: k = 0
  EXPECT_EQ(errorKind(callPlugin(1, {w.get(), k.get()}).error), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, SampleSizeShapeTest,
    ::testing::Values(ArrayCase{"DoubleScalar", vxDOUBLE_CLASS, {1, 1}, vxREAL, "none"},
                      ArrayCase{"DoubleRow", vxDOUBLE_CLASS, {1, 2}, vxREAL, "InputKType"},
                      ArrayCase{"Empty", vxDOUBLE_CLASS, {0, 0}, vxREAL, "InputKType"},
                      ArrayCase{"ComplexScalar", vxDOUBLE_CLASS, {1, 1}, vxCOMPLEX, "InputKType"},
                      ArrayCase{"SingleScalar", vxSINGLE_CLASS, {1, 1}, vxREAL, "InputKType"},
                      ArrayCase{"Int32Scalar", vxINT32_CLASS, {1, 1}, vxREAL, "InputKType"},
                      ArrayCase{"Uint64Scalar", vxUINT64_CLASS, {1, 1}, vxREAL, "InputKType"},
                      ArrayCase{"LogicalScalar", vxLOGICAL_CLASS, {1, 1}, vxREAL, "InputKType"},
                      ArrayCase{"CharScalar", vxCHAR_CLASS, {1, 1}, vxREAL, "InputKType"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- k's value, against n = 5 ----

struct ValueCase {
  const char* name;
  double k;
  const char* expected;
  // Equal to k in the accepted cases; the error cases set 0, which is not read.
  std::size_t columns;  // of the output, when there is one
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class SampleSizeValueTest : public PluginTest, public ::testing::WithParamInterface<ValueCase> {};

// With n = 5 the error names show the order. 2.5, -1 and -infinity stop at InputKType; 2147483648
// also exceeds n but gives OutputSize, so the size limit is tested before n; 2147483647 is within
// that limit and gives KTooLarge. NaN makes every ordered comparison false, so a lone test for k <
// 0 would let it pass, yet it must end as InputKType.
TEST_P(SampleSizeValueTest, TestedInOrderWithIeeeComparisons) {
  const ArrayPtr w = zel::host::makeDoubleRow(kWeights);
  const ArrayPtr k = zel::host::makeDoubleScalar(GetParam().k);
  const zel::host::CallOutcome outcome = callPlugin(1, {w.get(), k.get()});
  EXPECT_EQ(errorKind(outcome.error), GetParam().expected);
  if (!outcome.error) {
    ASSERT_NE(outcome.output, nullptr);
    EXPECT_EQ(zel::host::dimsOf(outcome.output.get()),
              (std::vector<std::size_t>{1, GetParam().columns}));
    // Each drawn element takes one variate, so k = 5 uses five and both zeros use none.
    EXPECT_EQ(outcome.stats.variates, GetParam().columns);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, SampleSizeValueTest,
    ::testing::Values(ValueCase{"Zero", 0.0, "none", 0}, ValueCase{"NegativeZero", -0.0, "none", 0},
                      ValueCase{"One", 1.0, "none", 1}, ValueCase{"EqualToN", 5.0, "none", 5},
                      ValueCase{"NotWhole", 2.5, "InputKType", 0},
                      ValueCase{"Negative", -1.0, "InputKType", 0},
                      ValueCase{"MinusInfinity", -kInf, "InputKType", 0},
                      ValueCase{"NaN", std::nan(""), "InputKType", 0},
                      ValueCase{"PlusInfinity", kInf, "OutputSize", 0},
                      ValueCase{"TwoToThe31", 2147483648.0, "OutputSize", 0},
                      ValueCase{"LargestSampleSize", 2147483647.0, "KTooLarge", 0},
                      ValueCase{"OneMoreThanN", 6.0, "KTooLarge", 0}),
    [](const auto& p) { return std::string(p.param.name); });

// With k = n and only positive weights, each element must come out exactly once, numbered from 1.
TEST_F(PluginTest, SampleOfAllWeightsIsAnOrderingOfAllElements) {
  const ArrayPtr w = zel::host::makeDoubleRow(kWeights);
  const ArrayPtr k = zel::host::makeDoubleScalar(5.0);
  const zel::host::CallOutcome outcome = callPlugin(1, {w.get(), k.get()});
  ASSERT_EQ(errorKind(outcome.error), "none");
  std::vector<double> row = rowOf(outcome);
  // The order of the draws depends on the default stream, which this test does not seed, so only
  // the sorted row can be compared.
  std::sort(row.begin(), row.end());
  EXPECT_EQ(row, (std::vector<double>{1, 2, 3, 4, 5}));
}

}  // namespace
