// The cases of the table of call shapes (tests/cases/shape_cases.tsv) that concern the core and
// need no language's types, run through the core as the front ends call it:
//  - groups of real weights with labels that sort without a language (whole numbers, text):
//    numbered in sorted order (pandas' groupby, and dplyr's for plain ASCII), drawn by
//    sampleGroups under pandas' rules (a small group refused, fractions rounded half to even) and
//    R's (a small group's rows of positive weight, fractions rounded down), each for the front
//    ends the case names (a case for core under both);
//  - plain draws of real weights as Python's lotpick.sample makes them (the tree by default).
// Every other case of those calls and front ends is skipped with its reason.
#include "tests/frontend/case_file.h"

#include <gtest/gtest.h>
#include <lotpick/frontend.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifndef LOTPICK_SHAPE_CASES
#error "LOTPICK_SHAPE_CASES must be the path of the table of call shapes"
#endif

namespace {

namespace fe = lotpick::frontend;
using lotpick::testing::CaseFields;
using lotpick::testing::splitAt;
using Positions = std::vector<std::int64_t>;

// One case as one front end runs it.
struct CaseRun {
  CaseFields fields;
  std::string front;  // pandas or r (groups), python (sample)
};

// A TYPE:VALUES field cut into its type and its values (V*N written out as N values).
std::pair<std::string, std::vector<std::string>> typedValues(const std::string& field) {
  const std::size_t colon = field.find(':');
  if (colon == std::string::npos) {
    return {field, {}};
  }
  std::vector<std::string> values;
  for (const std::string& token : splitAt(field.substr(colon + 1), ' ')) {
    if (token.empty()) {
      continue;
    }
    const std::size_t star = token.rfind('*');
    const std::size_t count = star == std::string::npos ? 1 : std::stoul(token.substr(star + 1));
    values.insert(values.end(), count, token.substr(0, star));
  }
  return {field.substr(0, colon), values};
}

std::vector<double> weightsOf(const CaseFields& c) {
  std::vector<double> weights;
  for (const std::string& value : typedValues(c.at("weights")).second) {
    weights.push_back(std::strtod(value.c_str(), nullptr));
  }
  return weights;
}

// The text as a whole real number for strtod: its value, or none for any other form.
std::optional<double> numberOf(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') {
    return std::nullopt;
  }
  return value;
}

// The size: (k or frac, its value), or none for a language's form (text, arrays, none given).
std::optional<std::pair<std::string, double>> sizeOf(const CaseFields& c) {
  const std::string& size = c.at("size");
  const std::size_t equals = size.find('=');
  if (equals == std::string::npos) {
    return std::nullopt;
  }
  const std::string name = size.substr(0, equals);
  const std::optional<double> value = numberOf(size.substr(equals + 1));
  if ((name != "k" && name != "frac") || !value) {
    return std::nullopt;
  }
  return std::pair{name, *value};
}

std::map<std::string, std::string> optionsOf(const CaseFields& c) {
  std::map<std::string, std::string> options;
  if (c.at("options") == "-") {
    return options;
  }
  for (const std::string& option : splitAt(c.at("options"), ' ')) {
    const std::size_t equals = option.find('=');
    options[option.substr(0, equals)] =
        equals == std::string::npos ? "" : option.substr(equals + 1);
  }
  return options;
}

// Why the core cannot run the options: one it does not take, or a seed past 64 bits.
std::optional<std::string> optionsSkip(const std::map<std::string, std::string>& options) {
  for (const auto& [name, value] : options) {
    const bool taken =
        (name == "seed" && value.find_first_not_of("0123456789") == std::string::npos &&
         value.size() < 20) ||
        name == "method" || name == "threads";
    if (!taken) {
      std::string why = "the option ";
      why.append(name).append("=").append(value).append(" is the front end's");
      return why;
    }
  }
  if (!options.contains("seed")) {
    return std::string("no seed: the row is the default stream's");
  }
  return std::nullopt;
}

std::optional<std::string> outcomeSkip(const std::string& outcome) {
  if (outcome == "TypeError" || outcome == "ValueError") {
    return outcome + " is the language's own refusal of an argument";
  }
  return std::nullopt;
}

// Whether the labels sort alike in pandas and in dplyr (ASCII letters and digits, one case).
bool sortsAlikeInR(const std::vector<std::string>& labels) {
  return std::all_of(labels.begin(), labels.end(), [](const std::string& label) {
    return label.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
  });
}

std::optional<std::string> groupsSkip(const CaseRun& run) {
  const CaseFields& c = run.fields;
  const std::string weightType = typedValues(c.at("weights")).first;
  if (weightType != "float") {
    return "weights " + c.at("weights") + " are a language's type";
  }
  const auto [labelType, labels] = typedValues(c.at("labels"));
  if (labelType != "int" && labelType != "str") {
    return "labels of type " + labelType + " are grouped by the language";
  }
  if (run.front == "r" && labelType == "str" && !sortsAlikeInR(labels)) {
    return std::string("dplyr's order of these text labels may differ from sorted order");
  }
  if (!sizeOf(c)) {
    return "the size " + c.at("size") + " is a language's form";
  }
  const std::map<std::string, std::string> options = optionsOf(c);
  if (options.contains("method") && options.at("method") != "keys") {
    return std::string("the front end refuses another method than keys for groups");
  }
  if (auto skip = optionsSkip(options)) {
    return skip;
  }
  return outcomeSkip(lotpick::testing::outcomeFor(c.at("outcome"), run.front));
}

std::optional<std::string> sampleSkip(const CaseRun& run) {
  const CaseFields& c = run.fields;
  if (typedValues(c.at("weights")).first != "float") {
    return "weights " + c.at("weights") + " are a language's type";
  }
  const auto size = sizeOf(c);
  if (!size || size->first != "k") {
    return "the size " + c.at("size") + " is a language's form";
  }
  if (auto skip = optionsSkip(optionsOf(c))) {
    return skip;
  }
  return outcomeSkip(lotpick::testing::outcomeFor(c.at("outcome"), run.front));
}

// A detail that holds a line the front end adds to the core's refusal, not the core's own.
bool isTheFrontEndsLine(const std::string& detail) {
  return detail.find("fillna") != std::string::npos ||
         detail.find("In Python") != std::string::npos ||
         detail.find("In pandas") != std::string::npos;
}

// How each front end names a group (by its label as given) and a row (0-based) in a refusal.
std::string groupNamed(const std::string& front, const std::string& labelType,
                       const std::string& label) {
  const std::string shown = labelType == "int" ? label : "'" + label + "'";
  return front == "r" ? "group g = " + shown : "group " + shown;
}

std::string rowNamed(const std::string& front, std::uint64_t position) {
  // pandas' runner labels the frame's rows r0, r1, ...; R's frames number their rows from 1.
  return front == "r" ? "row " + std::to_string(position + 1)
                      : "row 'r" + std::to_string(position) + "'";
}

// The case's detail with @I and @G<label> written as `name` and `group` write them.
template <typename RowName, typename GroupName>
std::string detailOf(const std::string& detail, const RowName& name, const GroupName& group) {
  std::string text;
  const std::regex place("@(G(\\S+)|([0-9]+))");
  std::size_t copied = 0;
  for (auto at = std::sregex_iterator(detail.begin(), detail.end(), place);
       at != std::sregex_iterator(); ++at) {
    text += detail.substr(copied, static_cast<std::size_t>(at->position()) - copied);
    text += (*at)[2].matched ? group((*at)[2].str()) : name(std::stoull((*at)[3].str()));
    copied = static_cast<std::size_t>(at->position() + at->length());
  }
  return text + detail.substr(copied);
}

// The expected row's groups (one part without groups): the positions of each, in the order drawn.
std::vector<Positions> expectedParts(const std::string& row) {
  std::vector<Positions> parts;
  for (const std::string& part : splitAt(row, '|')) {
    Positions positions;
    for (const std::string& number : splitAt(part, ' ')) {
      if (!number.empty()) {
        positions.push_back(std::stoll(number));
      }
    }
    parts.push_back(std::move(positions));
  }
  return parts;
}

// A row that any valid draw may give (* or inf*): distinct positions of positive weight, the
// infinite ones first when `infinitiesFirst`.
void expectValidPart(const Positions& got, const std::vector<double>& w, bool infinitiesFirst) {
  EXPECT_EQ(std::set<std::int64_t>(got.begin(), got.end()).size(), got.size());
  std::size_t infinite = 0;
  for (const std::int64_t p : got) {
    ASSERT_GE(p, 0);
    ASSERT_LT(static_cast<std::size_t>(p), w.size());
    EXPECT_GT(w[static_cast<std::size_t>(p)], 0.0) << "position " << p;
    infinite += std::isinf(w[static_cast<std::size_t>(p)]) ? 1U : 0U;
  }
  if (infinitiesFirst) {
    for (std::size_t i = 0; i < infinite; ++i) {
      EXPECT_TRUE(std::isinf(w[static_cast<std::size_t>(got[i])])) << "draw " << i;
    }
  }
}

void expectParts(const std::vector<Positions>& got, const std::string& row,
                 const std::vector<double>& w) {
  if (row == "*" || row == "inf*") {
    for (const Positions& part : got) {
      expectValidPart(part, w, row == "inf*");
    }
    return;
  }
  EXPECT_EQ(got, expectedParts(row));
}

// The refusal's kind by its name, and its message holding the case's detail with @I and
// @G<label> written as `name` and `group` write them; skipped after the kind where the detail is a
// line the front end adds.
template <typename RowName, typename GroupName>
void expectRefusal(const std::optional<fe::Failure>& failure, const std::string& outcome,
                   const std::string& detail, const RowName& name, const GroupName& group) {
  ASSERT_TRUE(failure) << "drew a row where " << outcome << " was expected";
  ASSERT_EQ(failure->kind, fe::FailureKind::Refused) << failure->text;
  ASSERT_TRUE(failure->errorKind);
  EXPECT_EQ(lotpick::kinds::entryOf(*failure->errorKind).name, outcome) << failure->text;
  if (detail == "-") {
    return;
  }
  if (isTheFrontEndsLine(detail)) {
    GTEST_SKIP() << "the kind checked; the detail \"" << detail << "\" is the front end's line";
  }
  const std::string message = failure->text + "\n" + failure->detail;
  EXPECT_NE(message.find(detailOf(detail, name, group)), std::string::npos) << message;
}

std::vector<CaseRun> runsOf(const std::string& call) {
  std::vector<CaseRun> runs;
  for (CaseFields& c : lotpick::testing::readCaseFile(LOTPICK_SHAPE_CASES)) {
    if (c.at("call") != call) {
      continue;
    }
    const std::vector<std::string> fronts = splitAt(c.at("fronts"), ',');
    const auto names = [&fronts, &call](const std::string& front) {
      return std::find(fronts.begin(), fronts.end(), front) != fronts.end() ||
             std::find(fronts.begin(), fronts.end(), "all") != fronts.end() ||
             (call == "groups" && std::find(fronts.begin(), fronts.end(), "core") != fronts.end());
    };
    for (const std::string& front : call == "groups" ? std::vector<std::string>{"pandas", "r"}
                                                     : std::vector<std::string>{"python"}) {
      if (names(front)) {
        runs.push_back(CaseRun{c, front});
      }
    }
  }
  return runs;
}

// Shown by its name where a test fails.
void PrintTo(const CaseRun& run, std::ostream* out) {
  *out << run.fields.at("case") << " for " << run.front;
}

std::string runName(const testing::TestParamInfo<CaseRun>& tested) {
  return tested.param.fields.at("case") + "_" + tested.param.front;
}

// The labels numbered in their sorted order: each row's group number, and the count of groups.
std::pair<std::vector<std::int64_t>, std::vector<std::string>> numbered(
    const std::string& labelType, const std::vector<std::string>& labels) {
  std::vector<std::string> sorted = labels;
  if (labelType == "int") {
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
      return std::stoll(a) < std::stoll(b);
    });
  } else {
    std::sort(sorted.begin(), sorted.end());
  }
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<std::int64_t> group;
  group.reserve(labels.size());
  for (const std::string& label : labels) {
    group.push_back(std::find(sorted.begin(), sorted.end(), label) - sorted.begin());
  }
  return {group, sorted};
}

class ShapeGroupCases : public testing::TestWithParam<CaseRun> {};

TEST_P(ShapeGroupCases, GiveTheFrontsOutcomeThroughTheCore) {
  const CaseRun& run = GetParam();
  const CaseFields& c = run.fields;
  if (const auto skip = groupsSkip(run)) {
    GTEST_SKIP() << *skip;
  }
  const std::vector<double> w = weightsOf(c);
  const auto typedLabels = typedValues(c.at("labels"));
  const std::string labelType = typedLabels.first;
  const auto [group, sorted] = numbered(labelType, typedLabels.second);
  const auto [sizeName, sizeValue] = *sizeOf(c);
  const std::map<std::string, std::string> options = optionsOf(c);
  const bool r = run.front == "r";

  fe::GroupRequest request;
  request.weights = w;
  request.group = group;
  request.groups = sorted.size();
  request.size.k = sizeName == "k" ? sizeValue : 0.0;
  if (sizeName == "frac") {
    request.size.fraction = sizeValue;
  }
  request.size.rounding = r ? fe::Rounding::Down : fe::Rounding::HalfEven;
  request.size.small = r ? fe::SmallGroup::WholeGroup : fe::SmallGroup::Refuse;
  request.seed = std::stoull(options.at("seed"));
  if (options.contains("threads")) {
    request.threads = std::stoll(options.at("threads"));
  }
  request.numbering = r ? fe::Numbering::OneBased : fe::Numbering::ZeroBased;
  const std::string& front = run.front;
  const std::vector<std::string> sortedLabels = sorted;
  request.groupName = [&front, &labelType, &sortedLabels](std::uint64_t g) {
    return groupNamed(front, labelType, sortedLabels.at(g));
  };
  request.rowName = [&front](std::uint64_t p) { return rowNamed(front, p); };
  const fe::GroupResult result = fe::sampleGroups(request);

  const std::string outcome = lotpick::testing::outcomeFor(c.at("outcome"), front);
  if (outcome == "row") {
    ASSERT_FALSE(result.failure) << result.failure->text << "\n" << result.failure->detail;
    ASSERT_EQ(result.ends.size(), sorted.size());
    std::vector<Positions> parts;
    std::uint64_t begin = 0;
    for (const std::uint64_t end : result.ends) {
      parts.emplace_back(result.rows.indices.begin() + static_cast<std::ptrdiff_t>(begin),
                         result.rows.indices.begin() + static_cast<std::ptrdiff_t>(end));
      begin = end;
    }
    expectParts(parts, c.at("row"), w);
    return;
  }
  expectRefusal(
      result.failure, outcome, c.at("detail"),
      [&front](std::uint64_t p) { return rowNamed(front, p); },
      [&front, &labelType](const std::string& label) {
        return groupNamed(front, labelType, label);
      });
}

INSTANTIATE_TEST_SUITE_P(Table, ShapeGroupCases, testing::ValuesIn(runsOf("groups")), runName);

class ShapeSampleCases : public testing::TestWithParam<CaseRun> {
 protected:
  static void SetUpTestSuite() { ASSERT_FALSE(fe::Session::process().load(LOTPICK_PLUGIN_PATH)); }
};

TEST_P(ShapeSampleCases, GivePythonsOutcomeThroughTheSession) {
  const CaseRun& run = GetParam();
  const CaseFields& c = run.fields;
  if (const auto skip = sampleSkip(run)) {
    GTEST_SKIP() << *skip;
  }
  const std::vector<double> w = weightsOf(c);
  const std::map<std::string, std::string> options = optionsOf(c);
  // lotpick.sample as Python calls the core: the tree unless method=keys, on a new stream of the
  // seed (the keys' seed itself), elements named weights[I].
  fe::Request request;
  request.weights = fe::Weights::row(w);
  request.k = sizeOf(c)->second;
  request.method = options.contains("method") && options.at("method") == "keys" ? fe::Method::Keys
                                                                                : fe::Method::Tree;
  request.source = fe::Source::Seed;
  request.seed = std::stoull(options.at("seed"));
  if (options.contains("threads")) {
    request.threads = std::stoll(options.at("threads"));
  }
  request.numbering = fe::Numbering::ZeroBased;
  const fe::Result result = fe::Session::process().call(request);

  const std::string outcome = lotpick::testing::outcomeFor(c.at("outcome"), run.front);
  if (outcome == "row") {
    ASSERT_FALSE(result.failure) << result.failure->text << "\n" << result.failure->detail;
    const Positions got(result.row.indices.begin(), result.row.indices.end());
    if (c.at("row") == "*" || c.at("row") == "inf*") {
      expectValidPart(got, w, c.at("row") == "inf*");
    } else {
      const std::vector<Positions> parts = expectedParts(c.at("row"));
      EXPECT_EQ(got, parts.empty() ? Positions{} : parts.front());
    }
    return;
  }
  expectRefusal(
      result.failure, outcome, c.at("detail"),
      [](std::uint64_t p) { return "weights[" + std::to_string(p) + "]"; },
      [](const std::string& label) { return label; });
}

INSTANTIATE_TEST_SUITE_P(Table, ShapeSampleCases, testing::ValuesIn(runsOf("sample")), runName);

}  // namespace
