// The front ends' table of cases (tests/cases/front_end_cases.tsv), run through the built command:
// each case's exit status, rows and standard error, exactly.
#include "tests/cli/scratch_dir.h"
#include "tests/frontend/case_file.h"

#include <gtest/gtest.h>
#include <lotpick/error_kinds.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef LOTPICK_COMMAND
#error "LOTPICK_COMMAND must be the path of the built lotpick binary"
#endif
#ifndef LOTPICK_CASES
#error "LOTPICK_CASES must be the path of the table of cases"
#endif

namespace {

using Case = lotpick::testing::CaseFields;

std::vector<std::string> split(const std::string& text, char separator) {
  return lotpick::testing::splitAt(text, separator);
}

std::vector<Case> readCases() { return lotpick::testing::readCaseFile(LOTPICK_CASES); }

// The weights as text tokens, V*N expanded.
std::vector<std::string> weightsOf(const Case& c) {
  std::vector<std::string> weights;
  if (c.at("weights") == "-") {
    return weights;
  }
  for (const std::string& token : split(c.at("weights"), ' ')) {
    const std::size_t star = token.find('*');
    if (star == std::string::npos) {
      weights.push_back(token);
      continue;
    }
    // The count follows the star: "0*3" adds the token "0" three times. The tokens stay text, so
    // the command parses the table's own spelling of a number.
    weights.insert(weights.end(), std::stoul(token.substr(star + 1)), token.substr(0, star));
  }
  return weights;
}

// `status` is -1 when the shell did not exit normally.
struct Finished {
  int status;
  std::string out;
  std::string err;
};

Finished run(const Case& c) {
  const std::string& dir = scratchDir();
  const std::string weights = dir + "/" + c.at("case") + ".txt";
  {
    // The inner block closes the file, and so flushes it, before the command reads it.
    std::ofstream file(weights);
    for (const std::string& w : weightsOf(c)) {
      file << w << '\n';
    }
  }
  // The values go into a shell line unquoted, so the table's method, k and seed must be plain
  // words.
  std::string command = std::string(LOTPICK_COMMAND) + " --method " + c.at("method") + " -k " +
                        c.at("k") + " --seed " + c.at("seed") + " -w " + weights;
  if (c.at("stream") == "yes") {
    command += " --stream";
  }
  if (c.at("threads") != "-") {
    command += " --threads " + c.at("threads");
  }
  if (c.at("shape") == "column") {
    command += " --column-vector";
  }
  // The same two files serve each case; they are read back before another run overwrites them.
  const std::string out = dir + "/case.out";
  const std::string err = dir + "/case.err";
  const int raw = std::system((command + " >" + out + " 2>" + err + " </dev/null").c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

// The detail line as the command writes it: elements counted from 1.
std::string detailLine(const std::string& detail) {
  if (detail == "-") {
    return "";
  }
  std::string line;
  // The table writes an element as @ and its index from 0, so "@2 is negative" becomes "element 3
  // is negative". Text between matches is copied unchanged, and `copied` marks where the last
  // match ended.
  const std::regex element("@([0-9]+)");
  auto at = std::sregex_iterator(detail.begin(), detail.end(), element);
  std::size_t copied = 0;
  for (; at != std::sregex_iterator(); ++at) {
    line += detail.substr(copied, static_cast<std::size_t>(at->position()) - copied);
    line += "element " + std::to_string(std::stoul((*at)[1]) + 1);
    copied = static_cast<std::size_t>(at->position() + at->length());
  }
  return "detail: " + line + detail.substr(copied) + "\n";
}

// Any valid row (*): k distinct element numbers of positive weights; for inf*, the first
// min(k, their count) of them those of the infinite weights.
void expectValidRow(const Case& c, const std::string& out) {
  const std::vector<std::string> weights = weightsOf(c);
  std::size_t infinite = 0;
  for (const std::string& w : weights) {
    infinite += std::strtod(w.c_str(), nullptr) == HUGE_VAL ? 1U : 0U;
  }
  const std::size_t k = std::stoul(c.at("k"));
  std::istringstream numbers(out);
  std::set<long> drawn;
  std::size_t count = 0;
  for (long element = 0; numbers >> element; ++count) {
    ASSERT_GE(element, 1);
    ASSERT_LE(static_cast<std::size_t>(element), weights.size());
    const double w = std::strtod(weights[static_cast<std::size_t>(element - 1)].c_str(), nullptr);
    EXPECT_GT(w, 0.0);
    if (c.at("row") == "inf*" && count < std::min(k, infinite)) {
      EXPECT_EQ(w, HUGE_VAL) << "element " << element << " before the infinite weights";
    }
    drawn.insert(element);
  }
  if (c.at("row") == "inf*") {
    EXPECT_GT(infinite, 0U);
  }
  EXPECT_EQ(count, k);
  EXPECT_EQ(drawn.size(), count);
}

// The table's rows count from 0 and the command's from 1: "3 2" becomes "4 3" and a newline.
std::string oneBasedRow(const std::string& row) {
  std::string line;
  for (const std::string& index : split(row, ' ')) {
    line += (line.empty() ? "" : " ") + std::to_string(std::stol(index) + 1);
  }
  return line + "\n";
}

class CaseTable : public testing::TestWithParam<Case> {};

TEST_P(CaseTable, TheCommandGivesTheCasesOutcome) {
  const Case& c = GetParam();
  // The command reads k as a number and passes its weights as a row or a column.
  if (c.at("k") == "text" || c.at("shape") == "matrix") {
    GTEST_SKIP() << "the command cannot pass this case's input";
  }
  const Finished got = run(c);
  const std::string outcome = lotpick::testing::outcomeFor(c.at("outcome"), "command");
  if (outcome == "row") {
    EXPECT_EQ(got.status, 0) << got.err;
    // A successful run writes nothing to standard error, whatever the thread count.
    EXPECT_EQ(got.err, "");
    if (c.at("row") == "*" || c.at("row") == "inf*") {
      expectValidRow(c, got.out);
    } else {
      EXPECT_EQ(got.out, c.at("row").empty() ? "\n" : oneBasedRow(c.at("row")));
    }
  } else if (outcome.starts_with("misuse:")) {
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    // "lotpick: --OPTION: " and the core's text; ThreadsNotWhole's goes on with the argument as
    // the command shows its arguments.
    const std::string prefix = "lotpick: --";
    ASSERT_TRUE(got.err.starts_with(prefix)) << got.err;
    const std::size_t text = got.err.find(": ", prefix.size());
    ASSERT_NE(text, std::string::npos) << got.err;
    const std::string shown =
        outcome == "misuse:ThreadsNotWhole" ? " '" + c.at("threads") + "'" : "";
    EXPECT_TRUE(got.err.substr(text + 2).starts_with(c.at("detail") + shown + "\n")) << got.err;
  } else {
    const std::optional<lotpick::kinds::ErrorKind> kind = lotpick::kinds::kindOfName(outcome);
    ASSERT_TRUE(kind) << "no error kind " << outcome;
    const lotpick::kinds::KindEntry& entry = lotpick::kinds::entryOf(*kind);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    // InputKType's text speaks of a double-precision scalar: the command says what to type.
    const std::string hint = *kind == lotpick::kinds::ErrorKind::InputKType
                                 ? "hint: give -k one whole number of at least 0, such as -k 3\n"
                                 : "";
    EXPECT_EQ(got.err, "error: " + std::string(entry.identifier) + ": " + std::string(entry.text) +
                           "\n" + detailLine(c.at("detail")) + hint);
  }
}

// The case column becomes part of the test's name, so its values must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, CaseTable, testing::ValuesIn(readCases()),
                         [](const testing::TestParamInfo<Case>& tested) {
                           return tested.param.at("case");
                         });

}  // namespace
