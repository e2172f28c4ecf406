// The fuzz targets' checked-in corpus, replayed through the same checks on every test run, so that
// each finding that a seed records stays fixed.
#include "fuzz/call_check.h"
#include "fuzz/call_plan.h"
#include "fuzz/keys_check.h"
#include "fuzz/reader_check.h"
#include "tests/support/plugin_call.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lotpick::reliability {
namespace {

using plugin_test::pluginEntry;

// Feeds stored fuzz inputs from disk to the check functions. corpus lists the files of one
// target's directory and bytesOfFile loads each whole; call seeds are then decoded into a plan,
// while reader seeds go to their check as raw bytes. A check returns an empty string when it
// passes, and a failure prints its text with the seed's file name.
std::vector<std::uint8_t> bytesOfFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Does not descend into subdirectories, and the order of the files is unspecified. A missing
// directory throws.
std::vector<std::filesystem::path> corpus(const char* target) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(LOTPICK_FUZZ_CORPUS) / target)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  return files;
}

TEST(CorpusReplay, EveryCallSeedPassesTheWholeCallCheck) {
  const std::vector<std::filesystem::path> seeds = corpus("call");
  // Without this an empty directory would pass, as the loop would check nothing.
  ASSERT_FALSE(seeds.empty());
  for (const auto& seed : seeds) {
    const std::vector<std::uint8_t> bytes = bytesOfFile(seed);
    EXPECT_EQ(checkCall(pluginEntry(), decodeCallPlan(bytes.data(), bytes.size())), "")
        << seed.filename();
  }
}

TEST(CorpusReplay, EveryCallSeedPassesTheKeysCheck) {
  // Uses the same seeds as the test above, which asserts that there are some.
  for (const auto& seed : corpus("call")) {
    const std::vector<std::uint8_t> bytes = bytesOfFile(seed);
    EXPECT_EQ(checkKeys(decodeCallPlan(bytes.data(), bytes.size())), "") << seed.filename();
  }
}

TEST(CorpusReplay, EveryReaderSeedPassesTheReaderCheck) {
  const std::vector<std::filesystem::path> seeds = corpus("reader");
  ASSERT_FALSE(seeds.empty());
  for (const auto& seed : seeds) {
    const std::vector<std::uint8_t> bytes = bytesOfFile(seed);
    EXPECT_EQ(checkReaders(bytes.data(), bytes.size()), "") << seed.filename();
  }
}

}  // namespace
}  // namespace lotpick::reliability
