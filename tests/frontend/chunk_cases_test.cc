// The keys cases of the front ends' table (tests/cases/front_end_cases.tsv) that name chunkings,
// through the core's chunk reports as Dask's runner makes them: in every chunking, the reports
// combined (the later chunks first, as a reduction may) give the case's outcome for Dask, which is
// the in-memory call's.
#include "tests/frontend/case_file.h"

#include <gtest/gtest.h>
#include <lotpick/frontend.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifndef LOTPICK_CASES
#error "LOTPICK_CASES must be the path of the front ends' table of cases"
#endif

namespace {

namespace fe = lotpick::frontend;
using lotpick::testing::CaseFields;
using lotpick::testing::splitAt;

// Replays rows of the shared case table through the chunked path and checks that cutting the
// weights up does not change the outcome. A row's weights are expanded here, with "-" for none and
// "0.5*3" for three weights of 0.5. They are then cut at the row's chunk sizes, reported chunk by
// chunk with their offsets, combined and finished. The result is held against the row's expected
// indices, or against its error name and detail.
std::vector<double> weightsOf(const CaseFields& c) {
  std::vector<double> weights;
  if (c.at("weights") == "-") {
    return weights;
  }
  for (const std::string& token : splitAt(c.at("weights"), ' ')) {
    const std::size_t star = token.find('*');
    const double value = std::strtod(token.substr(0, star).c_str(), nullptr);
    // For "2*3" the star is at 1, giving value 2 and count 3. Without a star, substr up to npos is
    // the whole token and the count is 1.
    const std::size_t count = star == std::string::npos ? 1 : std::stoul(token.substr(star + 1));
    weights.insert(weights.end(), count, value);
  }
  return weights;
}

std::vector<CaseFields> chunkedCases() {
  std::vector<CaseFields> chunked;
  // The loop keeps the returned table alive, and the reference is not const so that a chosen row
  // can be moved out of it.
  for (CaseFields& c : lotpick::testing::readCaseFile(LOTPICK_CASES)) {
    if (c.at("method") == "keys" && c.at("chunks") != "-") {
      chunked.push_back(std::move(c));
    }
  }
  return chunked;
}

// With five chunks, half is 2, so reports 2 to 4 are combined first, then 0 and 1, then the two
// results in that order. With a single chunk, half is 0 and the second step combines no reports at
// all.
fe::Result finished(const std::vector<double>& w, const std::vector<std::size_t>& chunks, double k,
                    std::uint64_t seed, std::optional<std::int64_t> threads) {
  std::vector<fe::ChunkReport> reports;
  std::size_t offset = 0;
  for (const std::size_t size : chunks) {
    // The offset ties the chunk's rows to their positions in the whole input. The sizes must not
    // add up to more than the number of weights, or subspan would reach past the end.
    reports.push_back(fe::reportChunk(std::span<const double>(w).subspan(offset, size), offset, k,
                                      seed, threads));
    offset += size;
  }
  const std::size_t half = reports.size() / 2;
  const std::vector<fe::ChunkReport> steps{
      fe::combineReports(std::span(reports).subspan(half), k, threads),
      fe::combineReports(std::span(reports).first(half), k, threads)};
  return fe::finishReports(fe::combineReports(steps, k, threads), k, threads,
                           fe::Numbering::OneBased);
}

// The detail as the core writes it with 1-based numbering.
std::string detailOf(const std::string& detail) {
  if (detail == "-") {
    return "";
  }
  std::string line;
  // The table writes positions from 0 as "@2", which becomes "element 3"; the text between matches
  // is copied unchanged.
  const std::regex element("@([0-9]+)");
  std::size_t copied = 0;
  for (auto at = std::sregex_iterator(detail.begin(), detail.end(), element);
       at != std::sregex_iterator(); ++at) {
    line += detail.substr(copied, static_cast<std::size_t>(at->position()) - copied);
    line += "element " + std::to_string(std::stoul((*at)[1]) + 1);
    copied = static_cast<std::size_t>(at->position() + at->length());
  }
  return line + detail.substr(copied);
}

// The expected row takes three forms: a list of indices, compared in order; "*", any k distinct
// rows of positive weight; and "inf*", which also wants the infinite weights first.
void expectCaseRow(const CaseFields& c, const std::vector<double>& w, const fe::Row& row) {
  const std::vector<std::int64_t> got(row.indices.begin(), row.indices.end());
  const std::string& expected = c.at("row");
  if (expected != "*" && expected != "inf*") {
    std::vector<std::int64_t> numbers;
    for (const std::string& number : splitAt(expected, ' ')) {
      numbers.push_back(std::stoll(number));
    }
    EXPECT_EQ(got, numbers);
    return;
  }
  const auto k = static_cast<std::size_t>(std::stod(c.at("k")));
  const auto infinite = static_cast<std::size_t>(std::count(w.begin(), w.end(), HUGE_VAL));
  ASSERT_EQ(got.size(), k);
  EXPECT_EQ(std::set<std::int64_t>(got.begin(), got.end()).size(), k);
  for (std::size_t i = 0; i < k; ++i) {
    // A negative index turns into a huge unsigned number and fails here too, before it is used to
    // read w.
    ASSERT_LT(static_cast<std::size_t>(got[i]), w.size());
    EXPECT_GT(w[static_cast<std::size_t>(got[i])], 0.0);
    // With k = 3 and two infinite weights, positions 0 and 1 must hold them and position 2 may be
    // any other positive weight.
    if (expected == "inf*" && i < std::min(k, infinite)) {
      EXPECT_EQ(w[static_cast<std::size_t>(got[i])], HUGE_VAL) << "position " << i;
    }
  }
}

class ChunkCases : public testing::TestWithParam<CaseFields> {};

TEST_P(ChunkCases, GiveTheCasesOutcomeInEveryChunking) {
  const CaseFields& c = GetParam();
  const std::vector<double> w = weightsOf(c);
  const double k = std::strtod(c.at("k").c_str(), nullptr);
  const std::uint64_t seed = std::stoull(c.at("seed"));
  const std::optional<std::int64_t> threads =
      c.at("threads") == "-" ? std::nullopt
                             : std::optional<std::int64_t>(std::stoll(c.at("threads")));
  const std::string outcome = lotpick::testing::outcomeFor(c.at("outcome"), "dask");
  // "2,3|5" is two chunkings of the same five weights: one of two chunks and one of a single
  // chunk.
  for (const std::string& chunking : splitAt(c.at("chunks"), '|')) {
    SCOPED_TRACE("chunks " + chunking);
    std::vector<std::size_t> chunks;
    for (const std::string& size : splitAt(chunking, ',')) {
      chunks.push_back(std::stoul(size));
    }
    const fe::Result result = finished(w, chunks, k, seed, threads);
    if (outcome == "row") {
      ASSERT_FALSE(result.failure) << result.failure->text;
      expectCaseRow(c, w, result.row);
      continue;
    }
    ASSERT_TRUE(result.failure);
    ASSERT_TRUE(result.failure->errorKind);
    EXPECT_EQ(lotpick::kinds::entryOf(*result.failure->errorKind).name, outcome);
    EXPECT_EQ(result.failure->detail, detailOf(c.at("detail")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkCases, testing::ValuesIn(chunkedCases()),
                         [](const testing::TestParamInfo<CaseFields>& tested) {
                           return tested.param.at("case");
                         });

}  // namespace
