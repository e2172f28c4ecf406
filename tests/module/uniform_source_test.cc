// The call's source of variates: binding a stream object, resolving it at each fill, and what the
// fills deliver.
#include "module/random/uniform_source.h"
#include "tests/module/draw_support.h"

#include "module/errors/msg_id_error.h"

#include <gtest/gtest.h>
#include <zelhost/arrays.h>
#include <zelhost/call.h>
#include <zelhost/host_errors.h>
#include <zelhost/streams.h>
#include <zelhost/switches.h>

#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using draw_support::standardVariates;
using lotpick::UniformSource;
using zel::host::ArrayPtr;

using InvalidHandleError = error_catching::ExactError<tarvo::lotpick::InvalidHandle>;

// A 1-by-1 stream object whose "StreamID" is an array of the given class and dimensions, filled
// with the id's bytes as far as it holds them.
ArrayPtr streamObjectWithValue(vxClassID classId, std::vector<std::size_t> dims, std::uint64_t id) {
  ArrayPtr value = zel::host::makeNumeric(classId, std::move(dims));
  const std::span<std::byte> bytes = zel::host::bytesOf(value.get());
  std::memcpy(bytes.data(), &id, std::min(bytes.size(), sizeof id));
  ArrayPtr object = zel::host::makeObject({1, 1});
  zel::host::setProperty(object.get(), 0, "StreamID", std::move(value));
  return object;
}

class UniformSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_ = zel::host::makeMersenneStream(kSeed);
    id_ = zel::host::registerStream(stream_);
  }
  void TearDown() override {
    zel::host::removeStream(id_);
    zel::host::resetSwitches();
  }

  // Binds the object and fills `counts` batches in one call; the variates land in `variates`.
  zel::host::CallOutcome bindAndFill(const vxArray* object, std::vector<std::uint32_t> counts) {
    return zel::host::runAsCall([&] {
      const vxArray* inputs[] = {object};
      UniformSource source;
      source.useDefaultStream = false;
      source.binding = lotpick::bindStream(inputs);
      std::array<double, lotpick::kMaxUniformsPerFill> buffer{};
      for (const std::uint32_t count : counts) {
        source.fillUniforms(buffer.data(), count);
        variates.insert(variates.end(), buffer.begin(), buffer.begin() + count);
      }
    });
  }

  static constexpr std::uint64_t kSeed = 20240601;
  std::shared_ptr<randstream> stream_;
  std::uint64_t id_ = 0;
  std::vector<double> variates;
};

TEST_F(UniformSourceTest, DefaultSourceDrawsFromTheDefaultStreamWithoutTheRegistry) {
  zel::host::reseedDefaultStream(kSeed);
  std::array<double, 37> buffer{};
  const zel::host::CallOutcome outcome = zel::host::runAsCall([&] {
    UniformSource source;  // the two-input form: binding stays all zero
    source.fillUniforms(buffer.data(), buffer.size());
  });
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.stats.findCalls, 0u);
  EXPECT_EQ(outcome.stats.derefCalls, 0u);
  EXPECT_EQ(outcome.stats.fills, 1u);
  EXPECT_EQ(std::vector<double>(buffer.begin(), buffer.end()), standardVariates(kSeed, 37));
}

TEST_F(UniformSourceTest, FillsFromASeededStreamAreTheGeneratorsValuesInOrder) {
  const ArrayPtr object = zel::host::makeStreamObject(id_);
  const zel::host::CallOutcome outcome = bindAndFill(object.get(), {1, 100, 36});
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.stats.variates, 137u);
  EXPECT_EQ(variates, standardVariates(kSeed, 137));
}

// Stream objects that name no stream. None of them reaches the registry.
struct NoStreamCase {
  const char* name;
  ArrayPtr (*make)(std::uint64_t liveId);
};

const NoStreamCase kNoStreamCases[] = {
    {"NoStreamIdProperty",
     [](std::uint64_t) {
       return zel::host::makeObject({1, 1});
     }},
    {"NotAnObject", [](std::uint64_t) { return zel::host::makeDoubleScalar(1.0); }},
    {"IdZero", [](std::uint64_t) { return zel::host::makeStreamObject(0); }},
    // Values of fewer than eight bytes, each holding as much of a live id as fits.
    {"Uint32Scalar",
     [](std::uint64_t id) {
       return streamObjectWithValue(vxUINT32_CLASS, {1, 1}, id);
     }},
    {"SevenUint8",
     [](std::uint64_t id) {
       return streamObjectWithValue(vxUINT8_CLASS, {1, 7}, id);
     }},
    {"ThreeChars",
     [](std::uint64_t id) {
       return streamObjectWithValue(vxCHAR_CLASS, {1, 3}, id);
     }},
    {"EmptyUint64",
     [](std::uint64_t id) {
       return streamObjectWithValue(vxUINT64_CLASS, {1, 0}, id);
     }},
    {"DoubleWithoutData",
     [](std::uint64_t) {
       ArrayPtr object = zel::host::makeObject({1, 1});
       zel::host::setProperty(object.get(), 0, "StreamID", zel::host::makeUnbackedDouble({1, 1}));
       return object;
     }},
    {"ObjectValue",
     [](std::uint64_t) {
       ArrayPtr object = zel::host::makeObject({1, 1});
       zel::host::setProperty(object.get(), 0, "StreamID", zel::host::makeObject({1, 8}));
       return object;
     }},
    // Only element 0 of an object array counts, even when a later element names a live stream.
    {"LiveIdOnlyInElementOne",
     [](std::uint64_t id) {
       ArrayPtr object = zel::host::makeObject({1, 2});
       ArrayPtr value = zel::host::makeNumeric(vxUINT64_CLASS, {1, 1});
       std::memcpy(zel::host::bytesOf(value.get()).data(), &id, sizeof id);
       zel::host::setProperty(object.get(), 1, "StreamID", std::move(value));
       return object;
     }},
};

class NoStreamTest : public UniformSourceTest,
                     public ::testing::WithParamInterface<const NoStreamCase*> {};

TEST_P(NoStreamTest, RaisesInvalidHandleWithoutAskingTheRegistry) {
  zel::host::switches().errorChannel = zel::host::ChannelMode::Returns;
  const ArrayPtr object = GetParam()->make(id_);
  const zel::host::CallOutcome outcome = bindAndFill(object.get(), {1});
  ASSERT_TRUE(outcome.error);
  EXPECT_THROW(std::rethrow_exception(outcome.error), InvalidHandleError);
  EXPECT_EQ(outcome.stats.findCalls, 0u);
  EXPECT_EQ(outcome.stats.derefCalls, 0u);
  EXPECT_EQ(outcome.stats.fills, 0u);
}

INSTANTIATE_TEST_SUITE_P(StreamObjects, NoStreamTest, ::testing::ValuesIn([] {
                           std::vector<const NoStreamCase*> cases;
                           for (const NoStreamCase& c : kNoStreamCases) {
                             cases.push_back(&c);
                           }
                           return cases;
                         }()),
                         [](const auto& p) { return std::string(p.param->name); });

// Values of eight bytes or more are read as the id whatever their class: their first eight bytes.
struct WideValueCase {
  const char* name;
  vxClassID classId;
  std::vector<std::size_t> dims;
};

void PrintTo(const WideValueCase& c, std::ostream* os) { *os << c.name; }

class WideValueTest : public UniformSourceTest,
                      public ::testing::WithParamInterface<WideValueCase> {};

TEST_P(WideValueTest, BindsTheStreamNamedByTheFirstEightBytes) {
  const ArrayPtr object = streamObjectWithValue(GetParam().classId, GetParam().dims, id_);
  const zel::host::CallOutcome outcome = bindAndFill(object.get(), {3});
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.stats.findCalls, 1u);
  EXPECT_EQ(variates, standardVariates(kSeed, 3));
}

INSTANTIATE_TEST_SUITE_P(StreamIdValues, WideValueTest,
                         ::testing::Values(WideValueCase{"Uint64Scalar", vxUINT64_CLASS, {1, 1}},
                                           WideValueCase{"EightUint8", vxUINT8_CLASS, {1, 8}},
                                           WideValueCase{"TwoUint32", vxUINT32_CLASS, {2, 1}},
                                           WideValueCase{"FourChars", vxCHAR_CLASS, {2, 2}},
                                           WideValueCase{"DoubleScalar", vxDOUBLE_CLASS, {1, 1}},
                                           WideValueCase{"ThreeInt64", vxINT64_CLASS, {1, 3}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(UniformSourceTest, OnlyElementZeroOfAStreamObjectArrayIsRead) {
  ArrayPtr object = zel::host::makeObject({1, 2});
  ArrayPtr value = zel::host::makeNumeric(vxUINT64_CLASS, {1, 1});
  std::memcpy(zel::host::bytesOf(value.get()).data(), &id_, sizeof id_);
  zel::host::setProperty(object.get(), 0, "StreamID", std::move(value));
  // Element 1 names no stream; were it read, the binding would fail.
  zel::host::setProperty(object.get(), 1, "StreamID",
                         zel::host::makeNumeric(vxUINT64_CLASS, {1, 1}));
  const zel::host::CallOutcome outcome = bindAndFill(object.get(), {2});
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(variates, standardVariates(kSeed, 2));
}

TEST_F(UniformSourceTest, UnknownIdThrowsNullResourceDirectlyNotThroughTheChannel) {
  // The normal host's channel throws its own ReportedError: an error that came through it would
  // arrive as that.
  zel::host::removeStream(id_);
  const ArrayPtr object = zel::host::makeStreamObject(id_);
  const zel::host::CallOutcome outcome = bindAndFill(object.get(), {1});
  ASSERT_TRUE(outcome.error);
  EXPECT_THROW(std::rethrow_exception(outcome.error), contextmgr::NullResourceException);
  EXPECT_EQ(outcome.stats.findCalls, 1u);
  EXPECT_EQ(outcome.stats.derefCalls, 1u);
  EXPECT_EQ(outcome.stats.fills, 0u);
}

// Binding always proves the stream live through the registry; a fill asks the registry again only
// when the handle does not hold the stream.
class RegistryCallsTest : public UniformSourceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RegistryCallsTest, OneFindAndOneDerefPerFillWithoutARecordedResource) {
  const bool recordsResource = GetParam();
  zel::host::switches().derefRecordsResource = recordsResource;
  const ArrayPtr object = zel::host::makeStreamObject(id_);
  const zel::host::CallOutcome outcome = bindAndFill(object.get(), {100, 100, 50});
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.stats.findCalls, 1u);
  EXPECT_EQ(outcome.stats.derefCalls, recordsResource ? 1u : 4u);
  EXPECT_EQ(outcome.stats.fills, 3u);
  EXPECT_EQ(variates, standardVariates(kSeed, 250));
}

INSTANTIATE_TEST_SUITE_P(RecordedResource, RegistryCallsTest, ::testing::Bool(), [](const auto& p) {
  return std::string(p.param ? "Recorded" : "NotRecorded");
});

TEST_F(UniformSourceTest, StreamRemovedBetweenFillsEndsTheCallAtTheNextFill) {
  zel::host::switches().derefRecordsResource = false;  // so that each fill asks the registry
  const ArrayPtr object = zel::host::makeStreamObject(id_);
  const zel::host::CallOutcome outcome = zel::host::runAsCall([&] {
    const vxArray* inputs[] = {object.get()};
    UniformSource source;
    source.useDefaultStream = false;
    source.binding = lotpick::bindStream(inputs);
    std::array<double, 5> buffer{};
    source.fillUniforms(buffer.data(), buffer.size());
    variates.assign(buffer.begin(), buffer.end());
    zel::host::removeStream(id_);
    source.fillUniforms(buffer.data(), buffer.size());
    ADD_FAILURE() << "the fill after the removal returned";
  });
  ASSERT_TRUE(outcome.error);
  EXPECT_THROW(std::rethrow_exception(outcome.error), contextmgr::NullResourceException);
  EXPECT_EQ(outcome.stats.variates, 5u);
  EXPECT_EQ(variates, standardVariates(kSeed, 5));
  // The first fill's variates stay consumed: the stream goes on with its sixth value.
  double next = 0.0;
  stream_->randuFcn(&next, 1);
  EXPECT_EQ(next, standardVariates(kSeed, 6).back());
}

}  // namespace
