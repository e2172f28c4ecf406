// The check that every row passes before it is handed back: a keys call over weights that
// changed under it must give an error, never a short row or an index out of range.
#include "row_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using lotpick::frontend::checkAssembledRow;

struct RowCase {
  const char* name;
  std::vector<std::int64_t> row;
  std::uint64_t k;
  std::uint64_t n;
  bool valid;
};

// Named, not dumped byte by byte: gtest would read the struct's padding.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class RowCheck : public testing::TestWithParam<RowCase> {};

TEST_P(RowCheck, PassesOnlyKDistinctElementNumbersBelowN) {
  const RowCase& c = GetParam();
  const auto failure = checkAssembledRow(c.row, c.k, c.n);
  EXPECT_EQ(!failure.has_value(), c.valid);
  if (failure) {
    EXPECT_EQ(failure->kind, lotpick::frontend::FailureKind::HostError);
    EXPECT_NE(failure->text.find("changed during the call"), std::string::npos) << failure->text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowCheck,
    testing::Values(RowCase{"Whole", {2, 0, 1}, 3, 3, true}, RowCase{"Empty", {}, 0, 5, true},
                    // A keys row that came back short: fewer numbers than asked for.
                    RowCase{"Short", {2, 0}, 3, 5, false},
                    RowCase{"Long", {2, 0, 1, 3}, 3, 5, false},
                    RowCase{"IndexAtN", {0, 5}, 2, 5, false},
                    // A slot the keys method left unwritten keeps the -1 it was filled with.
                    RowCase{"Unwritten", {4, -1}, 2, 5, false},
                    RowCase{"FarOutOfRange", {139763562569792, 1}, 2, 2000000, false},
                    // Chunks numbered from overlapping offsets: an element drawn twice, found
                    // by the bits over a small n and by the sorted copy for a large one.
                    RowCase{"RepeatedSmallN", {3, 1, 3}, 3, 5, false},
                    RowCase{"RepeatedLargeN", {1999999, 7, 1999999}, 3, 2000000, false},
                    RowCase{"DistinctLargeN", {1999999, 7, 0}, 3, 2000000, true},
                    RowCase{"RepeatedAtEnds", {0, 63, 64, 0}, 4, 65, false}),
    [](const testing::TestParamInfo<RowCase>& tested) { return tested.param.name; });

}  // namespace
