// A directory of this test process's own for the files a test writes. CTest runs test processes
// in parallel, so fixed names in the shared temporary directory would be overwritten under them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

inline const std::string& scratchDir() {
  static const std::string dir = [] {
    std::string pattern = testing::TempDir() + "lotpick-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a scratch directory from " + pattern);
    }
    return pattern;
  }();
  return dir;
}
