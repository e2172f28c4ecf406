// Faults from outside the module, through the loaded plug-in: a stream that is gone before the
// call or vanishes at a fill, both behaviours of the error channel, and a vxErrMsg that returns.
// Each case checks the error that arrives (by exact type and every base), what output slot 0
// holds, that no scratch block is left, and that the next call works.
#include "fuzz/call_check.h"
#include "module/errors/msg_id_error.h"
#include "tests/support/error_catching.h"
#include "tests/support/plugin_call.h"

#include <gtest/gtest.h>
#include <zelhost/arrays.h>
#include <zelhost/call.h>
#include <zelhost/host_errors.h>
#include <zelhost/observer.h>
#include <zelhost/streams.h>
#include <zelhost/switches.h>

#include <ostream>
#include <string>
#include <vector>

namespace lotpick::reliability {
namespace {

using plugin_test::pluginEntry;

using zel::host::ArrayPtr;
using zel::host::CallOutcome;

using error_catching::caughtAs;
using error_catching::expectMessageError;
using error_catching::expectNullResource;

// Counts standard errors raised, and any registry or allocator use.
class CountEvents : public zel::host::CallObserver {
 public:
  void onCalloc(std::size_t, std::size_t) override { ++others; }
  void onFill(std::uint64_t, std::uint32_t) override { ++others; }
  void onFind(std::uint64_t) override { ++others; }
  void onDeref(bool) override { ++others; }
  void onErrMsg(int number) override { errMsgs.push_back(number); }
  std::vector<int> errMsgs;
  int others = 0;
};

constexpr std::uint32_t kDraws = 250;  // three fills: 100, 100, 50

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::host::resetSwitches();
    zel::host::reseedDefaultStream(7);
  }
  void TearDown() override {
    zel::host::setObserver(nullptr);
    zel::host::resetSwitches();
    EXPECT_EQ(zel::host::liveScratchBlocks(), 0u);
    EXPECT_EQ(checkOrdinaryCall(pluginEntry()), "");
  }

  // A stream call drawing all 250 of 250 equal weights.
  CallOutcome callWithStream(std::uint64_t id) {
    const ArrayPtr object = zel::host::makeStreamObject(id);
    const std::vector<double> ones(kDraws, 1.0);
    const ArrayPtr w = zel::host::makeDoubleRow(ones);
    const ArrayPtr k = zel::host::makeDoubleScalar(kDraws);
    const std::vector<const vxArray*> inputs{object.get(), w.get(), k.get()};
    return zel::host::callModule(pluginEntry(), 1, inputs);
  }
};

TEST_F(FaultTest, StreamRemovedBeforeTheCallEndsItBeforeAnyOutput) {
  const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(1));
  ASSERT_TRUE(zel::host::removeStream(id));
  const CallOutcome outcome = callWithStream(id);
  expectNullResource(outcome.error);
  EXPECT_EQ(outcome.output, nullptr);
  EXPECT_EQ(outcome.stats.fills, 0u);
  EXPECT_EQ(outcome.stats.scratchBlocks, 0u);
}

struct VanishCase {
  const char* name;
  int removedAtFill;
  bool derefRecordsResource;
  bool fails;              // NullResourceException at the next fill
  std::uint64_t variates;  // taken from the stream before the call ended
};

// Named by its case, so that a parameter is never printed as raw bytes (padding included).
void PrintTo(const VanishCase& c, std::ostream* out) { *out << c.name; }

// The removal takes effect at the next fill, unless the handle already holds the stream (which
// the host keeps alive until the call ends) or no fill follows.
const VanishCase kVanishCases[] = {
    {"AtFirstFill", 0, false, true, 100},
    {"AtSecondFill", 1, false, true, 200},
    {"AtLastFill", 2, false, false, kDraws},
    {"AtFirstFillHeldByHandle", 0, true, false, kDraws},
    {"AtSecondFillHeldByHandle", 1, true, false, kDraws},
};

class StreamVanishes : public FaultTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(StreamVanishes, AtAFillOfA250DrawCall) {
  const VanishCase& c = GetParam();
  zel::host::switches().derefRecordsResource = c.derefRecordsResource;
  const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(2));
  VanishingStream remover(id, c.removedAtFill);
  zel::host::setObserver(&remover);
  const CallOutcome outcome = callWithStream(id);
  zel::host::setObserver(nullptr);

  EXPECT_EQ(outcome.stats.variates, c.variates);
  ASSERT_NE(outcome.output, nullptr);  // the row was made before the first draw
  EXPECT_EQ(zel::host::dimsOf(outcome.output.get()), (std::vector<std::size_t>{1, kDraws}));
  if (c.fails) {
    expectNullResource(outcome.error);
  } else {
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(checkSampleRow(outcome.output.get(), kDraws, kDraws, nullptr), "");
  }
  zel::host::removeStream(id);
}

INSTANTIATE_TEST_SUITE_P(Fills, StreamVanishes, ::testing::ValuesIn(kVanishCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct ChannelCase {
  const char* name;
  std::vector<double> weights;
  double k;
  bool rowInSlot;  // the error comes after the row was made
};

// Named by its case, so that a parameter is never printed as raw bytes (padding included).
void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.name; }

const ChannelCase kChannelCases[] = {
    {"BeforeTheRow", {1, 2, 3}, 4, false},  // KTooLarge
    {"AfterTheRow", {0, 2, 0}, 2, true},    // PosWeights
};

class ErrorChannel : public FaultTest, public ::testing::WithParamInterface<ChannelCase> {
 protected:
  CallOutcome call() {
    const ArrayPtr w = zel::host::makeDoubleRow(GetParam().weights);
    const ArrayPtr k = zel::host::makeDoubleScalar(GetParam().k);
    const std::vector<const vxArray*> inputs{w.get(), k.get()};
    return zel::host::callModule(pluginEntry(), 1, inputs);
  }
  void expectSlot(const CallOutcome& outcome) {
    EXPECT_EQ(outcome.output != nullptr, GetParam().rowInSlot);
  }
};

TEST_P(ErrorChannel, ThatReturnsLetsTheModuleThrowItsOwnError) {
  zel::host::switches().errorChannel = zel::host::ChannelMode::Returns;
  const CallOutcome outcome = call();
  if (GetParam().rowInSlot) {
    expectMessageError<tarvo::lotpick::PosWeights>(outcome.error);
  } else {
    expectMessageError<tarvo::lotpick::KTooLarge>(outcome.error);
  }
  expectSlot(outcome);
}

TEST_P(ErrorChannel, ThatThrowsDeliversTheHostsReportedError) {
  zel::host::switches().errorChannel = zel::host::ChannelMode::Throws;
  const CallOutcome outcome = call();
  const std::string wanted = GetParam().rowInSlot ? tarvo::lotpick::PosWeights().identifier()
                                                  : tarvo::lotpick::KTooLarge().identifier();
  try {
    std::rethrow_exception(outcome.error);
  } catch (const zel::host::ReportedError& reported) {
    EXPECT_EQ(reported.identifier(), wanted);
  } catch (...) {
    ADD_FAILURE() << "not a ReportedError";
  }
  EXPECT_FALSE(caughtAs<fl::except::IException>(outcome.error));
  expectSlot(outcome);
}

INSTANTIATE_TEST_SUITE_P(Channels, ErrorChannel, ::testing::ValuesIn(kChannelCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct ErrMsgCase {
  const char* name;
  int outputCount;
  int inputCount;
  int number;
};

// Named by its case, so that a parameter is never printed as raw bytes (padding included).
void PrintTo(const ErrMsgCase& c, std::ostream* out) { *out << c.name; }

const ErrMsgCase kErrMsgCases[] = {
    {"TooManyOutputs", 2, 3, 3},
    {"TooFewInputs", 1, 1, 2},
    {"NoInputs", 0, 0, 2},
};

class ErrMsgReturns : public FaultTest, public ::testing::WithParamInterface<ErrMsgCase> {};

// The inputs are null pointers: touching any of them after the standard error would fault.
TEST_P(ErrMsgReturns, TheEntryPointReturnsAtOnceAndTouchesNothingMore) {
  const ErrMsgCase& c = GetParam();
  zel::host::switches().errMsgReturns = true;
  CountEvents events;
  zel::host::setObserver(&events);
  const std::vector<const vxArray*> inputs(static_cast<std::size_t>(c.inputCount), nullptr);
  const CallOutcome outcome = zel::host::callModule(pluginEntry(), c.outputCount, inputs);
  zel::host::setObserver(nullptr);

  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.output, nullptr);
  EXPECT_EQ(events.errMsgs, std::vector<int>{c.number});
  EXPECT_EQ(events.others, 0);
  EXPECT_EQ(outcome.stats.scratchBlocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Counts, ErrMsgReturns, ::testing::ValuesIn(kErrMsgCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace lotpick::reliability
