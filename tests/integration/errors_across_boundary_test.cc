// Every error that leaves the plug-in reaches the host intact: caught there by its exact type and
// by every base, cloned and rethrown with its kind, or reported through the host's channel.
#include "tests/support/plugin_call.h"

#include <limits>
#include <memory>
#include <ostream>
#include <typeinfo>

namespace {

using namespace plugin_test;
using namespace tarvo::lotpick;
using zel::host::ArrayPtr;

// The inputs of a call that fails in one way. A stream object, when there is one, comes first.
struct Request {
  std::vector<ArrayPtr> inputs;
};

struct ErrorCase {
  const char* name;
  Request (*make)();
  bool (*exact)(const std::exception_ptr&);  // the catch of its exact type
  const std::type_info& type;
  const char* identifier;  // what the host's channel reports; null for an error not reported
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

template <class M>
bool exactly(const std::exception_ptr& error) {
  return caughtAs<Error<M>>(error);
}

void appendWeightsAndK(Request& request, const std::vector<double>& weights, double k) {
  request.inputs.push_back(zel::host::makeDoubleRow(weights));
  request.inputs.push_back(zel::host::makeDoubleScalar(k));
}

Request weightsAndK(const std::vector<double>& weights, double k) {
  Request r;
  appendWeightsAndK(r, weights, k);
  return r;
}

// The replay and removed streams stay registered or gone for the test program's life; each call
// makes its own.
Request withStream(std::uint64_t id, const std::vector<double>& weights, double k) {
  Request r;
  r.inputs.push_back(zel::host::makeStreamObject(id));
  appendWeightsAndK(r, weights, k);
  return r;
}

const ErrorCase kErrorCases[] = {
    {"InvalidHandle",
     [] {
       return withStream(0, {1, 2}, 1);
     },
     exactly<InvalidHandle>, typeid(Error<InvalidHandle>), "lotpick:InvalidHandle"},
    {"InputWType",
     [] {
       Request r;
       r.inputs.push_back(zel::host::makeNumeric(vxINT32_CLASS, {1, 3}));
       r.inputs.push_back(zel::host::makeDoubleScalar(1));
       return r;
     },
     exactly<InputWType>, typeid(Error<InputWType>), "lotpick:InputWType"},
    {"InputKType",
     [] {
       return weightsAndK({1, 2}, 0.5);
     },
     exactly<InputKType>, typeid(Error<InputKType>), "lotpick:InputKType"},
    {"OutputSize",
     [] {
       return weightsAndK({1, 2}, std::numeric_limits<double>::infinity());
     },
     exactly<OutputSize>, typeid(Error<OutputSize>), "lotpick:OutputSize"},
    {"KTooLarge",
     [] {
       return weightsAndK({1, 2}, 3);
     },
     exactly<KTooLarge>, typeid(Error<KTooLarge>), "lotpick:KTooLarge"},
    {"NegativeWeight",
     [] {
       return weightsAndK({1, -1, 2}, 1);
     },
     exactly<NegativeWeight>, typeid(Error<NegativeWeight>), "lotpick:NegativeWeight"},
    {"PosWeights",
     [] {
       return weightsAndK({1, 0, 0}, 2);
     },
     exactly<PosWeights>, typeid(Error<PosWeights>), "lotpick:PosWeights"},
    {"BinaryTreeAlgorithmFailed",
     [] {
       const std::uint64_t id = zel::host::registerStream(zel::host::makeReplayStream({0.0}));
       return withStream(id, {0, 2, 3}, 1);
     },
     exactly<BinaryTreeAlgorithmFailed>, typeid(Error<BinaryTreeAlgorithmFailed>),
     "lotpick:BinaryTreeAlgorithmFailed"},
    {"NullResource",
     [] {
       const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(1));
       zel::host::removeStream(id);
       return withStream(id, {1, 2}, 1);
     },
     caughtAs<contextmgr::NullResourceException>, typeid(contextmgr::NullResourceException),
     nullptr},
};

zel::host::CallOutcome call(const Request& request) {
  std::vector<const vxArray*> inputs;
  for (const ArrayPtr& input : request.inputs) inputs.push_back(input.get());
  return zel::host::callModule(plugin().entry(), 1, inputs);
}

class BoundaryTest : public PluginTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(BoundaryTest, CaughtInTheHostByExactTypeAndEveryBase) {
  const std::exception_ptr error = call(GetParam().make()).error;
  ASSERT_TRUE(error);
  EXPECT_TRUE(GetParam().exact(error));
  EXPECT_EQ(caughtAs<fl::except::IMsgIDException>(error), GetParam().identifier != nullptr);
  error_catching::expectCaughtByEveryCommonBase(error);
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    EXPECT_EQ(typeid(e), GetParam().type);
  }
  if (GetParam().identifier == nullptr) {
    EXPECT_TRUE(caughtAs<fl::except::SimpleException>(error));
  } else {
    try {
      std::rethrow_exception(error);
    } catch (const fl::except::IUserException& e) {
      EXPECT_EQ(e.GetErrorId(), GetParam().identifier);
    }
  }
}

TEST_P(BoundaryTest, CloneAndRethrowInTheHostKeepTheKind) {
  std::unique_ptr<const boost::exception_detail::clone_base> copy;
  try {
    std::rethrow_exception(call(GetParam().make()).error);
  } catch (const boost::exception_detail::clone_base& e) {
    copy.reset(e.clone());
  }
  ASSERT_NE(copy, nullptr);
  std::exception_ptr rethrown;
  try {
    copy->rethrow();
  } catch (...) {
    rethrown = std::current_exception();
  }
  copy.reset();  // the rethrown error holds its own copy
  EXPECT_TRUE(GetParam().exact(rethrown));
  EXPECT_EQ(errorKind(rethrown), GetParam().name);
}

// The normal host's channel reports the module's errors as its own, with their identifier; the
// registry's error does not pass through it.
TEST_P(BoundaryTest, ThrowingChannelReportsTheIdentifier) {
  zel::host::switches().errorChannel = zel::host::ChannelMode::Throws;
  const std::string expected = GetParam().identifier == nullptr
                                   ? std::string("NullResource")
                                   : std::string("Reported ") + GetParam().identifier;
  EXPECT_EQ(errorKind(call(GetParam().make()).error), expected);
}

INSTANTIATE_TEST_SUITE_P(Errors, BoundaryTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PluginTest, StandardErrorsReachTheHostByNumber) {
  const ArrayPtr w = zel::host::makeDoubleRow(std::vector<double>{1, 2});
  EXPECT_EQ(errorKind(callPlugin(2, {}).error), "StandardError 3");
  EXPECT_EQ(errorKind(callPlugin(1, {w.get()}).error), "StandardError 2");
}

}  // namespace
