// The host's generators: the standard stream against an independent computation, the replay
// stream, and the default stream.
#include <gtest/gtest.h>
#include <hostrandom/randstream.h>
#include <zelhost/call.h>
#include <zelhost/host_errors.h>
#include <zelhost/interrupt.h>
#include <zelhost/streams.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The first m variates of the standard generator, computed here from the engine and the mapping.
std::vector<double> expectedVariates(std::uint64_t seed, std::size_t m) {
  std::mt19937_64 engine(seed);
  std::vector<double> variates(m);
  for (double& v : variates) {
    v = (static_cast<double>(engine() >> 12) + 0.5) / 4503599627370496.0;
  }
  return variates;
}

std::vector<double> draw(randstream& stream, std::uint32_t count) {
  std::vector<double> out(count);
  stream.randuFcn(out.data(), count);
  return out;
}

class MersenneSeed : public testing::TestWithParam<std::uint64_t> {};

// Two fills continue where the first stopped: the stream is one sequence, not one per fill.
TEST_P(MersenneSeed, MatchesTheEngineAndTheMapping) {
  auto stream = zel::host::makeMersenneStream(GetParam());
  std::vector<double> got = draw(*stream, 7);
  const std::vector<double> rest = draw(*stream, 100);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, expectedVariates(GetParam(), 107));
}

INSTANTIATE_TEST_SUITE_P(Seeds, MersenneSeed, testing::Values(0u, 1u, 5489u, 0xFFFFFFFFFFFFFFFFu),
                         [](const auto& c) { return "Seed" + std::to_string(c.param); });

// The extreme engine outputs map strictly inside the unit interval, exactly.
TEST(Mapping, ExtremesStayInsideTheOpenInterval) {
  const auto map = [](std::uint64_t x) { return (static_cast<double>(x >> 12) + 0.5) * 0x1p-52; };
  EXPECT_EQ(map(0), 0x1p-53);
  EXPECT_EQ(map(~std::uint64_t{0}), 1.0 - 0x1p-53);
  for (double v : expectedVariates(0, 10000)) {
    ASSERT_GT(v, 0.0);
    ASSERT_LT(v, 1.0);
  }
}

TEST(Replay, DeliversItsListInOrderAcrossFills) {
  const std::vector<double> list = {0.0, 1.0, 0.25, -3.0, 0.5};
  auto stream = zel::host::makeReplayStream(list);
  std::vector<double> got = draw(*stream, 2);
  const std::vector<double> rest = draw(*stream, 3);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, list);
}

TEST(Replay, RunningOutRaisesReplayExhaustedAndWritesNothing) {
  auto stream = zel::host::makeReplayStream({0.5, 0.5});
  std::array<double, 3> out = {9.0, 9.0, 9.0};
  try {
    stream->randuFcn(out.data(), 3);
    FAIL() << "no error";
  } catch (const zel::host::ReplayExhausted& e) {
    EXPECT_NE(std::string(e.what()).find("ran out"), std::string::npos) << e.what();
  }
  EXPECT_EQ(out, (std::array<double, 3>{9.0, 9.0, 9.0}));
  EXPECT_NO_THROW(stream->randuFcn(out.data(), 2));  // what remained is still there
}

TEST(DefaultStream, IsTheStandardStreamOfItsSeed) {
  zel::host::reseedDefaultStream(0);
  std::vector<double> got(5);
  pqRandu(got.data(), 2);
  pqRandu(got.data() + 2, 3);
  EXPECT_EQ(got, expectedVariates(0, 5));

  zel::host::reseedDefaultStream(77);
  pqRandu(got.data(), 5);
  EXPECT_EQ(got, expectedVariates(77, 5));
}

TEST(DefaultStream, CanBeReplaced) {
  zel::host::setDefaultStream(zel::host::makeReplayStream({0.0, 1.0}));
  std::array<double, 2> got{};
  pqRandu(got.data(), 2);
  EXPECT_EQ(got, (std::array<double, 2>{0.0, 1.0}));
  zel::host::reseedDefaultStream(0);
}

TEST(DefaultStream, ReplacedDuringACallStaysUsableUntilTheCallEnds) {
  auto replay = zel::host::makeReplayStream({0.125});
  randstream* raw = replay.get();
  zel::host::setDefaultStream(std::move(replay));
  const auto outcome = zel::host::runAsCall([raw] {
    zel::host::reseedDefaultStream(3);
    double v = 0;
    raw->randuFcn(&v, 1);  // the old default, replaced but not yet freed
    EXPECT_EQ(v, 0.125);
  });
  EXPECT_FALSE(outcome.error);
  zel::host::reseedDefaultStream(0);
}

TEST(Fills, AreCountedPerCall) {
  auto stream = zel::host::makeMersenneStream(1);
  const auto outcome = zel::host::runAsCall([&] {
    std::array<double, 100> buffer{};
    stream->randuFcn(buffer.data(), 100);
    stream->randuFcn(buffer.data(), 50);
    pqRandu(buffer.data(), 1);
  });
  EXPECT_EQ(outcome.stats.fills, 3u);
  EXPECT_EQ(outcome.stats.variates, 151u);
}

// A set flag ends the call at its next fill, before the stream moves; a cleared or unwatched one
// costs nothing and changes no variate.
TEST(Interrupt, ASetFlagEndsTheCallAtTheNextFillWithoutAdvancingTheStream) {
  auto stream = zel::host::makeMersenneStream(3);
  zel::host::InterruptFlag flag{false};
  EXPECT_EQ(zel::host::watchInterrupt(&flag), nullptr);
  // However the test ends, the host must not keep watching a flag on this stack.
  struct Unwatch {
    Unwatch() = default;
    Unwatch(const Unwatch&) = delete;
    Unwatch& operator=(const Unwatch&) = delete;
    ~Unwatch() { zel::host::watchInterrupt(nullptr); }
  } unwatch;
  std::vector<double> before;
  const auto outcome = zel::host::runAsCall([&] {
    before = draw(*stream, 5);
    flag = true;
    draw(*stream, 5);
    ADD_FAILURE() << "the fill after the flag was set drew";
  });
  ASSERT_TRUE(outcome.error);
  EXPECT_THROW(std::rethrow_exception(outcome.error), zel::host::CallInterrupted);
  EXPECT_EQ(outcome.stats.fills, 1u);
  EXPECT_EQ(zel::host::liveScratchBlocks(), 0u);

  flag = false;
  std::vector<double> after = draw(*stream, 5);
  before.insert(before.end(), after.begin(), after.end());
  EXPECT_EQ(before, expectedVariates(3, 10));

  flag = true;
  EXPECT_EQ(zel::host::watchInterrupt(nullptr), &flag);
  EXPECT_EQ(draw(*stream, 1), std::vector<double>{expectedVariates(3, 11).back()});
}

}  // namespace
