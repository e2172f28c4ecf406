// The keys method drawn while its weights file is read, block by block: its row and its refusals
// are those of the same call on the whole file in memory, at 10^6 lines and with faults past the
// first block, and its records are the drawn elements' records.
#include "cli/keys_stream.h"
#include "cli/readers/csv_field.h"
#include "cli/readers/input_error.h"
#include "cli/readers/number_file.h"
#include "tests/cli/scratch_dir.h"

#include <lotpick/frontend.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lotpick::cli {
namespace {

constexpr std::size_t kLines = 1000000;

// Log-normal weights, one a line, with `fault` written as line `faultLine` (from 1) if given.
std::string weightLines(std::size_t lines, const std::string& fault = "",
                        std::size_t faultLine = 0) {
  std::mt19937_64 generator(11);
  std::lognormal_distribution<double> weight;
  std::string text;
  for (std::size_t line = 1; line <= lines; ++line) {
    text += line == faultLine ? fault : std::to_string(weight(generator));
    text += '\n';
  }
  return text;
}

// The same weights as the field of a CSV file with a header, each record named by its line.
std::string weightRecords(std::size_t lines) {
  std::mt19937_64 generator(11);
  std::lognormal_distribution<double> weight;
  std::string text = "name,weight\n";
  for (std::size_t line = 1; line <= lines; ++line) {
    text += "\"n " + std::to_string(line) + ", x\"," + std::to_string(weight(generator)) + "\n";
  }
  return text;
}

struct StreamCase {
  const char* name;
  std::function<std::string()> text;
  double k;
  bool csv = false;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// The in-memory call on the whole file: the front-end core's keys call on every weight.
frontend::Result inMemory(const Options& options) {
  const std::vector<double> weights =
      options.field ? readCsvField(readWholeFile(*options.weightsFile), *options.weightsFile,
                                   *options.field, false)
                          .values
                    : readNumberFile(*options.weightsFile);
  frontend::Request request;
  request.weights = frontend::Weights::row(weights);
  request.k = options.count;
  request.method = frontend::Method::Keys;
  request.source = frontend::Source::Seed;
  request.seed = options.seed;
  return frontend::Session::process().call(request);
}

class DrawsWhileReading : public testing::TestWithParam<StreamCase> {};

TEST_P(DrawsWhileReading, AsTheWholeFileInMemory) {
  const StreamCase& c = GetParam();
  Options options;
  options.weightsFile = scratchDir() + "/" + c.name + (c.csv ? ".csv" : ".txt");
  std::ofstream(*options.weightsFile, std::ios::binary) << c.text();
  if (c.csv) {
    options.field = FieldSelector::parse("weight");
  }
  options.method = Method::Keys;
  options.count = c.k;
  options.seed = 7;
  ASSERT_TRUE(drawsWhileReading(options));
  const frontend::Result whole = inMemory(options);
  // One thread and every core; the numbers gathered as the command gathers them, in chunks of a
  // few blocks of text, and in chunks smaller than a block.
  for (const auto& [threads, chunk] : {std::pair<std::optional<std::int64_t>, std::size_t>{1, 997},
                                       {std::nullopt, 300007},
                                       {std::nullopt, kGatheredNumbers}}) {
    options.threads = threads;
    const StreamedRow streamed = drawWhileReading(options, nullptr, chunk);
    ASSERT_EQ(streamed.result.failure.has_value(), whole.failure.has_value());
    if (whole.failure) {
      EXPECT_EQ(streamed.result.failure->identifier, whole.failure->identifier);
      EXPECT_EQ(streamed.result.failure->detail, whole.failure->detail);
    } else {
      EXPECT_EQ(std::vector<std::int64_t>(streamed.result.row.indices.begin(),
                                          streamed.result.row.indices.end()),
                std::vector<std::int64_t>(whole.row.indices.begin(), whole.row.indices.end()));
    }
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Files, DrawsWhileReading,
    testing::Values(
        StreamCase{"MillionLines", [] { return weightLines(kLines); }, 1000},
        StreamCase{"MillionRecords", [] { return weightRecords(kLines); }, 1000, true},
        StreamCase{"MillionOnOneLine",
                   [] {
                     std::string line = weightLines(kLines);
                     std::replace(line.begin(), line.end(), '\n', ' ');
                     return line;
                   },
                   1000},
        StreamCase{"EveryElement", [] { return weightLines(300000); }, 300000},
        StreamCase{"OneElement", [] { return weightLines(1); }, 1},
        StreamCase{"LoneZeroWeightIsDrawn", [] { return std::string("0\n"); }, 1},
        StreamCase{"EmptyRow", [] { return weightLines(1000); }, 0},
        StreamCase{"InfiniteWeightsFirst",
                   [] { return weightLines(300000, "inf", 250000) + "inf\n"; }, 3},
        StreamCase{"NegativePastTheFirstBlock", [] { return weightLines(300000, "-1", 200000); },
                   10},
        StreamCase{"NanPastTheFirstBlock", [] { return weightLines(300000, "nan", 200000); }, 10},
        StreamCase{"TooFewPositive", [] { return "0\n0\n" + weightLines(1, "5", 1); }, 2},
        StreamCase{"KAboveN", [] { return weightLines(300000); }, 300001},
        StreamCase{"KNotAWholeNumber", [] { return weightLines(10); }, 2.5},
        StreamCase{"KInfinite", [] { return weightLines(10); }, kInf}),
    [](const testing::TestParamInfo<StreamCase>& tested) {
      return std::string(tested.param.name);
    });

// With records: the records of the row's elements, in draw order, and the header as written.
TEST(DrawsWhileReading, KeepsTheDrawnRecords) {
  Options options;
  options.weightsFile = scratchDir() + "/records.csv";
  std::ofstream(*options.weightsFile, std::ios::binary) << weightRecords(kLines);
  options.field = FieldSelector::parse("weight");
  options.print = Print::Records;
  options.method = Method::Keys;
  options.count = 1000;
  options.seed = 3;
  const StreamedRow streamed = drawWhileReading(options, nullptr);
  ASSERT_FALSE(streamed.result.failure);
  const std::string bytes = readWholeFile(*options.weightsFile);
  const CsvField whole = readCsvField(bytes, *options.weightsFile, *options.field, true);
  EXPECT_EQ(streamed.header, whole.header);
  ASSERT_EQ(streamed.records.size(), streamed.result.row.indices.size());
  for (std::size_t j = 0; j < streamed.records.size(); ++j) {
    EXPECT_EQ(streamed.records[j],
              whole.records[static_cast<std::size_t>(streamed.result.row.indices[j])]);
  }
}

// A malformed file is refused as its whole reading refuses it, however far in the fault lies:
// a table, a decimal comma among decimal points after them or before, and a line of numbers
// with a word far into it.
TEST(DrawsWhileReading, RefusesAMalformedFileAsItsReadingDoes) {
  std::string longLine = weightLines(300000);
  std::replace(longLine.begin(), longLine.end(), '\n', ' ');
  for (const std::string& text :
       {weightLines(300000, "1 2", 250000) + "3 4\n", weightLines(300000, "2,5", 250000),
        "2,5\n" + weightLines(300000), longLine + "x\n"}) {
    Options options;
    options.weightsFile = scratchDir() + "/malformed.txt";
    std::ofstream(*options.weightsFile, std::ios::binary) << text;
    options.method = Method::Keys;
    options.count = 5;
    std::string expected;
    try {
      readNumberFile(*options.weightsFile);
    } catch (const InputError& e) {
      expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    try {
      drawWhileReading(options, nullptr);
      FAIL() << "drew from a malformed file";
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

}  // namespace
}  // namespace lotpick::cli
