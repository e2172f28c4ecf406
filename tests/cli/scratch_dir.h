// A directory of this test process's own for the files a test writes, and reading one back. CTest
// runs test processes in parallel, so fixed names in the shared temporary directory would be
// overwritten under them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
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

// The whole content of a file (empty when it cannot be read).
inline std::string slurp(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}
