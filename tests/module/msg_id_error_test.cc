// The eight message-identified errors: how they are raised, and what a handler sees of them.
#include "module/errors/msg_id_error.h"
#include "tests/support/error_catching.h"

#include <gtest/gtest.h>
#include <zelhost/call.h>
#include <zelhost/host_errors.h>
#include <zelhost/switches.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>

namespace {

using namespace tarvo::lotpick;
using zel::host::ChannelMode;

template <class M>
using Error = error_catching::ExactError<M>;

using AllKinds = std::tuple<InvalidHandle, InputWType, InputKType, OutputSize, KTooLarge,
                            NegativeWeight, PosWeights, BinaryTreeAlgorithmFailed>;

// Raises M as a module call does, with the host's channel in the given mode, and hands back
// whatever left the call.
template <class M>
std::exception_ptr raiseInCall(ChannelMode mode) {
  zel::host::switches().errorChannel = mode;
  const zel::host::CallOutcome outcome =
      zel::host::runAsCall([] { lotpick::raiseMsgIdError(M()); });
  zel::host::resetSwitches();
  return outcome.error;
}

using error_catching::caughtAs;

// The index in AllKinds of each exact error type that catches the error, as a bit set.
template <std::size_t... I>
unsigned kindsCatching(const std::exception_ptr& error, std::index_sequence<I...>) {
  return ((caughtAs<Error<std::tuple_element_t<I, AllKinds>>>(error) ? 1u << I : 0u) | ...);
}

template <class M, std::size_t I = 0>
constexpr std::size_t indexOf() {
  if constexpr (std::is_same_v<std::tuple_element_t<I, AllKinds>, M>) {
    return I;
  } else {
    return indexOf<M, I + 1>();
  }
}

template <class M>
class MsgIdErrorTest : public ::testing::Test {
 protected:
  void TearDown() override { zel::host::resetSwitches(); }
};

using KindTypes = ::testing::Types<InvalidHandle, InputWType, InputKType, OutputSize, KTooLarge,
                                   NegativeWeight, PosWeights, BinaryTreeAlgorithmFailed>;
TYPED_TEST_SUITE(MsgIdErrorTest, KindTypes);

TYPED_TEST(MsgIdErrorTest, ReturningChannelThrowsTheExactTypeCaughtByEveryBase) {
  const std::exception_ptr error = raiseInCall<TypeParam>(ChannelMode::Returns);
  ASSERT_TRUE(error);
  EXPECT_TRUE(caughtAs<Error<TypeParam>>(error));
  EXPECT_TRUE(caughtAs<fl::except::IMsgIDException>(error));
  error_catching::expectCaughtByEveryCommonBase(error);
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    EXPECT_EQ(typeid(e), typeid(Error<TypeParam>));  // a copy of the error itself, not a subclass
  }
}

TYPED_TEST(MsgIdErrorTest, HandlerForOneKindCatchesNoOther) {
  const std::exception_ptr error = raiseInCall<TypeParam>(ChannelMode::Returns);
  const unsigned caught =
      kindsCatching(error, std::make_index_sequence<std::tuple_size_v<AllKinds>>());
  EXPECT_EQ(caught, 1u << indexOf<TypeParam>());
}

TYPED_TEST(MsgIdErrorTest, CarriesTheCatalogIdentifierAndText) {
  const TypeParam message;
  try {
    std::rethrow_exception(raiseInCall<TypeParam>(ChannelMode::Returns));
  } catch (const Error<TypeParam>& e) {
    EXPECT_EQ(e.GetErrorId(), message.identifier());
    EXPECT_STREQ(e.GetMsgID().identifier(), message.identifier());
    // what agrees through both bases, and is the catalog's text.
    const char* throughStd = static_cast<const std::exception&>(e).what();
    const char* throughFramework = static_cast<const fl::except::IException&>(e).what();
    EXPECT_STREQ(throughStd, throughFramework);
    EXPECT_STREQ(throughStd, message.text());
  }
}

TYPED_TEST(MsgIdErrorTest, CloneAndRethrowKeepKindAndIdentifier) {
  const std::string identifier = TypeParam().identifier();
  std::unique_ptr<const boost::exception_detail::clone_base> copy;
  try {
    std::rethrow_exception(raiseInCall<TypeParam>(ChannelMode::Returns));
  } catch (const boost::exception_detail::clone_base& e) {
    copy.reset(e.clone());
  }
  ASSERT_NE(copy, nullptr);
  const auto* typed = dynamic_cast<const Error<TypeParam>*>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->GetErrorId(), identifier);

  try {
    copy->rethrow();
  } catch (const Error<TypeParam>& e) {
    EXPECT_EQ(typeid(e), typeid(Error<TypeParam>));
    EXPECT_EQ(e.GetErrorId(), identifier);
  } catch (...) {
    ADD_FAILURE() << "rethrow threw another kind";
  }
}

// The normal host's channel throws its own error for the report, so what reaches the caller is
// the host's error, and its identifier shows that the channel was handed the complete object.
TYPED_TEST(MsgIdErrorTest, ThrowingChannelReportsTheIdentifier) {
  const std::exception_ptr error = raiseInCall<TypeParam>(ChannelMode::Throws);
  try {
    std::rethrow_exception(error);
  } catch (const zel::host::ReportedError& e) {
    EXPECT_EQ(e.identifier(), TypeParam().identifier());
  } catch (...) {
    ADD_FAILURE() << "the channel did not throw the host's error";
  }
  EXPECT_FALSE(caughtAs<fl::except::IException>(error));
}

// The same raise under either channel names the same catalog entry: what the channel is handed and
// the copy thrown after it agree.
TYPED_TEST(MsgIdErrorTest, ChannelAndThrownCopyAgree) {
  std::string reported;
  try {
    std::rethrow_exception(raiseInCall<TypeParam>(ChannelMode::Throws));
  } catch (const zel::host::ReportedError& e) {
    reported = e.identifier();
  }
  try {
    std::rethrow_exception(raiseInCall<TypeParam>(ChannelMode::Returns));
  } catch (const Error<TypeParam>& e) {
    EXPECT_EQ(e.GetErrorId(), reported);
  }
}

}  // namespace
