// The error channel and the standard errors, in the host's normal mode and in the returning mode.
#include <fl/except.h>
#include <gtest/gtest.h>
#include <vx/array_api.h>
#include <vx/error_channel.h>
#include <zelhost/host_errors.h>
#include <zelhost/switches.h>

#include <ostream>
#include <string>

namespace {

using zel::host::ChannelMode;

// The switches are global to the host, so a test that changes them would affect later ones.
// Resetting in the destructor also covers a test that stops early at a failed assertion.
class SwitchesReset : public testing::Test {
 protected:
  ~SwitchesReset() override { zel::host::resetSwitches(); }
};

// A reported error with its own identifier and text.
class Reported final : public fl::except::SimpleException {
 public:
  Reported() : SimpleException("test:Reported", "text of the reported error") {}
  // Copies the full type, so that a rethrow from the copy throws Reported and not one of its
  // bases.
  const boost::exception_detail::clone_base* clone() const override { return new Reported(*this); }
  void rethrow() const override { throw *this; }
};

using ChannelTest = SwitchesReset;

TEST_F(ChannelTest, ThrowsAReportedErrorWithTheIdentifierAndTextByDefault) {
  try {
    // The channel does not let Reported itself out. It throws the host's ReportedError, which
    // takes over the identifier and text.
    matrix::detail::do_legacy_vx_error(Reported());
    FAIL() << "the channel returned";
  } catch (const zel::host::ReportedError& e) {
    EXPECT_EQ(e.identifier(), "test:Reported");
    EXPECT_STREQ(e.what(), "text of the reported error");
  }
}

TEST_F(ChannelTest, ReturnsWhenSwitched) {
  zel::host::switches().errorChannel = ChannelMode::Returns;
  EXPECT_NO_THROW(matrix::detail::do_legacy_vx_error(Reported()));
}

struct StandardCase {
  vxErrorMessage number;
  // Checking one word leaves the rest of the host's wording free to change.
  const char* word;  // a word the text must contain
};

void PrintTo(const StandardCase& c, std::ostream* os) {
  *os << "error " << c.number << ", " << c.word;
}

// Takes WithParamInterface and not TestWithParam, which would bring in testing::Test a second time
// beside the fixture's.
class StandardErrorTest : public SwitchesReset, public testing::WithParamInterface<StandardCase> {};

TEST_P(StandardErrorTest, CarriesItsNumberAndTheHostsText) {
  const StandardCase& c = GetParam();
  try {
    matrix::detail::noninlined::vx_array_api::vxErrMsg(c.number);
    FAIL() << "vxErrMsg returned";
  } catch (const zel::host::StandardError& e) {
    EXPECT_EQ(e.number(), c.number);
    EXPECT_NE(std::string(e.what()).find(c.word), std::string::npos) << e.what();
  }
}

TEST_P(StandardErrorTest, ReturnsWhenSwitched) {
  zel::host::switches().errMsgReturns = true;
  EXPECT_NO_THROW(matrix::detail::noninlined::vx_array_api::vxErrMsg(GetParam().number));
}

INSTANTIATE_TEST_SUITE_P(Numbers, StandardErrorTest,
                         testing::Values(StandardCase{vxErrTooFewInputs, "input"},
                                         StandardCase{vxErrTooManyOutputs, "output"}),
                         [](const auto& c) { return "Error" + std::to_string(c.param.number); });

TEST_F(ChannelTest, ResetRestoresTheNormalHost) {
  // Each field gets the opposite of its normal value, since one that already matched would not
  // show whether the reset touched it.
  zel::host::switches() = {ChannelMode::Returns, true, false};
  zel::host::resetSwitches();
  const zel::host::Switches normal = zel::host::switches();
  EXPECT_EQ(normal.errorChannel, ChannelMode::Throws);
  EXPECT_FALSE(normal.errMsgReturns);
  EXPECT_TRUE(normal.derefRecordsResource);
}

}  // namespace
