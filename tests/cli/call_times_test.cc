// The timings of --time: exact for up to the reservoir's size, a sample's median past it.
#include "cli/call_times.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace lotpick::cli {
namespace {

TEST(CallTimes, ExactMedianAndMinimumOfFewCalls) {
  CallTimes times;
  EXPECT_EQ(times.report(), "");
  for (const double seconds : {0.4, 0.1, 0.3, 0.2}) {
    times.add(seconds);
  }
  EXPECT_EQ(times.report(), "time: median 0.25 s, min 0.1 s, 4 calls\n");
  CallTimes once;
  once.add(2.0);
  EXPECT_EQ(once.report(), "time: median 2 s, min 2 s, 1 call\n");
}

// Past the reservoir, the median is that of a uniform sample: times rising with the call number
// would give a median far too low if only the first ones were kept, or far too high for the last.
TEST(CallTimes, ManyCallsKeepABoundedUniformSample) {
  CallTimes times;
  constexpr std::size_t kCalls = 5 * CallTimes::kKept;
  for (std::size_t i = 1; i <= kCalls; ++i) {
    times.add(static_cast<double>(i) * 1e-6);
  }
  const std::string report = times.report();
  double median = 0;
  double min = 0;
  ASSERT_EQ(std::sscanf(report.c_str(), "time: median %lf s, min %lf s", &median, &min), 2)
      << report;
  EXPECT_EQ(min, 1e-6);
  EXPECT_NEAR(median, 0.25, 0.01) << report;  // the true median is 0.25 s; the sample's is within
  EXPECT_NE(report.find("500000 calls (the median of a uniform sample of 100000)"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace lotpick::cli
