// The times of the module calls that --time reports, kept in bounded memory whatever --repeat is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lotpick::cli {

// The minimum is exact. The median is exact for up to kKept calls; past that it is the median of
// a uniform sample of kKept of the times (a reservoir, refilled with a fixed-seed generator, so a
// run's report does not depend on anything but its times).
class CallTimes {
 public:
  static constexpr std::size_t kKept = 100000;

  void add(double seconds);
  // "time: median M s, min m s, N calls" (" (the median of a uniform sample of kKept)" past kKept
  // calls);
  // empty when no call returned.
  [[nodiscard]] std::string report() const;

 private:
  std::vector<double> kept_;
  std::size_t count_ = 0;
  double min_ = 0;
  std::uint64_t state_ = 0x9e3779b97f4a7c15u;  // the reservoir's generator (splitmix64)
};

}  // namespace lotpick::cli
