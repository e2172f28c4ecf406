// The host's description of a failed call: each kind of exception that can leave a call, and the
// order that tells the derived kinds from their bases (a replay that ran out is a HostError, a
// stream that is gone an IUserException).
#include <contextmgr/resource_table.h>
#include <fl/except.h>
#include <gtest/gtest.h>
#include <zelhost/call_failure.h>
#include <zelhost/host_errors.h>
#include <zelhost/interrupt.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

using zel::host::CallFailure;
using zel::host::ErrorRoute;
using zel::host::FailureKind;

// An error with an identifier as a module throws one: concrete, with the framework's clone.
class ModuleError final : public fl::except::SimpleException {
 public:
  using SimpleException::SimpleException;
  const boost::exception_detail::clone_base* clone() const override {
    return new ModuleError(*this);
  }
  void rethrow() const override { throw *this; }
};

template <class E>
CallFailure described(const E& thrown) {
  return zel::host::describeFailure(std::make_exception_ptr(thrown));
}

void expectFailure(const CallFailure& failure, const CallFailure& expected) {
  EXPECT_EQ(failure.kind, expected.kind);
  EXPECT_EQ(failure.route, expected.route);
  EXPECT_EQ(failure.identifier, expected.identifier);
  EXPECT_EQ(failure.number, expected.number);
  EXPECT_EQ(failure.text, expected.text);
}

TEST(CallFailure, ReportedModuleErrorCarriesItsIdentifier) {
  expectFailure(
      described(zel::host::ReportedError("lotpick:KTooLarge", "too large")),
      {FailureKind::ModuleError, ErrorRoute::Reported, "lotpick:KTooLarge", 0, "too large"});
}

TEST(CallFailure, ThrownModuleErrorCarriesItsIdentifier) {
  expectFailure(described(ModuleError("lotpick:PosWeights", "too few")),
                {FailureKind::ModuleError, ErrorRoute::Thrown, "lotpick:PosWeights", 0, "too few"});
}

TEST(CallFailure, StreamGoneBeforeTheModuleErrorItDerivesFrom) {
  const contextmgr::NullResourceException gone;
  expectFailure(described(gone), {FailureKind::StreamGone, ErrorRoute::None,
                                  "contextmgr:NullResource", 0, gone.what()});
}

TEST(CallFailure, StandardErrorCarriesItsNumber) {
  expectFailure(described(zel::host::StandardError(3, "too many outputs")),
                {FailureKind::StandardError, ErrorRoute::None, "", 3, "too many outputs"});
}

// The host's own failures, each before the HostError it derives from.
TEST(CallFailure, HostFailuresByTheirMostDerivedKind) {
  expectFailure(described(zel::host::ReplayExhausted("ran out")),
                {FailureKind::ReplayExhausted, ErrorRoute::None, "", 0, "ran out"});
  expectFailure(described(zel::host::CallInterrupted("interrupted")),
                {FailureKind::Interrupted, ErrorRoute::None, "", 0, "interrupted"});
  expectFailure(described(zel::host::OutOfMemory("no block")),
                {FailureKind::OutOfMemory, ErrorRoute::None, "", 0, "no block"});
  expectFailure(described(zel::host::HostError("misuse")),
                {FailureKind::HostError, ErrorRoute::None, "", 0, "misuse"});
}

TEST(CallFailure, ModuleAllocationFailureIsOutOfMemory) {
  const CallFailure failure = described(std::bad_alloc());
  EXPECT_EQ(failure.kind, FailureKind::OutOfMemory);
  EXPECT_NE(failure.text.find("no memory for the call"), std::string::npos) << failure.text;
}

// An error of the framework that is no IUserException: it carries no identifier.
class BareError final : public fl::except::IException {
 public:
  const char* what() const noexcept override { return "bare"; }
  const boost::exception_detail::clone_base* clone() const override { return new BareError(*this); }
  void rethrow() const override { throw *this; }
};

TEST(CallFailure, AnythingElseIsUnknown) {
  expectFailure(described(std::logic_error("odd")),
                {FailureKind::Unknown, ErrorRoute::None, "", 0, "odd"});
  expectFailure(described(BareError()), {FailureKind::Unknown, ErrorRoute::None, "", 0, "bare"});
  expectFailure(described(42), {FailureKind::Unknown, ErrorRoute::None, "", 0,
                                "the call ended in an unknown exception"});
}

}  // namespace
