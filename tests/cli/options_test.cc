// The command line: what each option sets, and the usage errors that say what to change.
#include "cli/options.h"
#include "cli/readers/input_error.h"

#include <gtest/gtest.h>
#include <lotpick/frontend.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lotpick::cli {
namespace {

// Checks how the command line is turned into an Options value, in two ways. Accepted command lines
// are parsed and their fields compared, while refused ones must throw UsageError with a message
// that holds a given phrase. Both go through this helper, whose arguments start right at the first
// option or weight, with no program name in front. Most refusals sit in one table near the end,
// run by a single parameterised test. The help text is also compared with the front-end core's own
// wording of the thread rule.
Options parse(std::vector<const char*> arguments) { return parseOptions(arguments); }

TEST(Options, CountIsPassedAsGiven) {
  // The count is given in each spelling here: as the next argument, after "=" on the long name,
  // and attached to -k. Parsing passes on negative, infinite and NaN counts without judging them.
  EXPECT_EQ(parse({"-k", "2.5", "1"}).count, 2.5);
  EXPECT_EQ(parse({"-k", "-1", "1"}).count, -1.0);  // a value, not an option
  EXPECT_EQ(parse({"--count=inf", "1"}).count, INFINITY);
  // NaN is unequal to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(parse({"-knan", "1"}).count));
  // -0.0 == 0.0 holds, so only the bit pattern, the sign bit alone, shows that the sign was kept.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(parse({"--count", "-0", "1"}).count), 0x8000000000000000);
}

TEST(Options, WeightsAndDashDash) {
  // 0x1p-1 is a hexadecimal float, 1 * 2^-1 = 0.5. Weights before and after -- end up in one list
  // in the order given.
  const Options options = parse({"-k", "1", "1", "0x1p-1", "--", "-2", "-inf"});
  EXPECT_EQ(options.weights, (std::vector<double>{1.0, 0.5, -2.0, -INFINITY}));
}

TEST(Options, EveryOptionLandsInItsField) {
  // The weights come from -w here, so no weight may stand on the command line as well; the
  // WeightsTwice case below refuses that pair.
  const Options options =
      parse({"-k", "2", "-w", "-", "--column", "--seed", "18446744073709551615", "--stream",
             "--stream-id=0", "--variates", "v.txt", "--repeat", "3", "--format", "json", "--trace",
             "--time", "--module", "m.zelmod"});
  EXPECT_EQ(options.weightsFile, "-");
  EXPECT_TRUE(options.columnVector);
  // 18446744073709551615 is the largest seed; the SeedTooLarge case below is this number plus one.
  EXPECT_EQ(options.seed, UINT64_MAX);
  EXPECT_TRUE(options.registerStream);
  EXPECT_EQ(options.streamId, 0u);
  EXPECT_TRUE(options.streamForm());
  EXPECT_EQ(options.variatesFile, "v.txt");
  EXPECT_EQ(options.repeat, 3u);
  EXPECT_EQ(options.format, Format::Json);
  EXPECT_TRUE(options.trace && options.time);
  EXPECT_EQ(options.modulePath, "m.zelmod");
}

TEST(Options, DefaultsAreTheTwoInputFormOnce) {
  const Options options = parse({"-k", "0", "1"});
  EXPECT_FALSE(options.streamForm());
  EXPECT_EQ(options.seed, 0u);
  EXPECT_EQ(options.repeat, 1u);
  EXPECT_EQ(options.format, Format::Text);
}

TEST(Options, NewOptionsLandInTheirFields) {
  const Options options = parse({"-k", "1", "-w", "d.csv", "--field", "weight", "--print",
                                 "records", "--column", "--seed", "random"});
  // An assertion that ends the test, because the next check dereferences the field.
  ASSERT_TRUE(options.field);
  EXPECT_EQ(options.field->name, "weight");
  EXPECT_EQ(options.print, Print::Records);
  EXPECT_TRUE(options.columnVector);  // the old spelling of --column-vector
  EXPECT_TRUE(options.seedFromEntropy);
  // The last --seed wins: a number after "random" also clears the entropy flag.
  EXPECT_FALSE(parse({"-k", "1", "--seed", "random", "--seed", "5", "1"}).seedFromEntropy);
  // Without -d the delimiter stays unset, so it can be told apart from one that was chosen.
  EXPECT_FALSE(options.delimiter);
}

TEST(Options, DelimiterIsOneByteAndTabHasNames) {
  // Only the first element names the pair type; the list's type is deduced from it and the other
  // braces convert to it. "\\t" is two characters, a backslash and a t, while "\t" is a real tab.
  for (const auto& [given, delimiter] : {std::pair<const char*, char>{"tab", '\t'},
                                         {"\\t", '\t'},
                                         {"\t", '\t'},
                                         {";", ';'},
                                         {" ", ' '}}) {
    EXPECT_EQ(parse({"-k", "1", "-w", "d", "--field", "1", "-d", given}).delimiter, delimiter)
        << given;
  }
  EXPECT_EQ(parse({"-k", "1", "-w", "d", "--field", "1", "--delimiter=|"}).delimiter, '|');
  // Refused are no byte at all, two bytes, and the quote and newline, although each of those is a
  // single byte.
  for (const char* refused : {"", "\"", "ab", "\n"}) {
    EXPECT_THROW(parse({"-k", "1", "-w", "d", "--field", "1", "-d", refused}), UsageError)
        << refused;
  }
}

// Values that begin with '-' are values; after -- every argument is a weight.
TEST(Options, DashesInValuesAndWeights) {
  const Options options = parse({"-w", "-", "--variates", "v", "-k", "-1"});
  EXPECT_EQ(options.weightsFile, "-");
  EXPECT_EQ(options.count, -1.0);
  EXPECT_EQ(parse({"-k", "1", "--", "-1", "-0x1p1"}).weights, (std::vector<double>{-1, -2}));
  EXPECT_THROW(parse({"-k", "1", "--", "1", "-k"}), UsageError);  // a weight, not an option
}

TEST(Options, HelpAndVersionNeedNoCount) {
  // Neither a count nor weights are given here, which any ordinary call needs.
  EXPECT_EQ(parse({"-h"}).action, Action::Help);
  EXPECT_EQ(parse({"--help"}).action, Action::Help);
  EXPECT_EQ(parse({"--version"}).action, Action::Version);
}

// The help words the thread count's rule as the front-end core does, wrapped as it may be.
TEST(Options, HelpWordsTheThreadsRuleAsTheCore) {
  std::string help;
  // Each run of spaces and newlines becomes one space and leading ones are dropped, so "N  the\n
  // keys" reads "N the keys" and a line wrap cannot hide the sentence.
  for (const char c : helpText()) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!help.empty() && help.back() != ' ')) {
      help += blank ? ' ' : c;
    }
  }
  EXPECT_NE(help.find("--threads N the keys method's threads: " + frontend::threadsRule()),
            std::string::npos)
      << help;
}

// A thread count past int64's range is a count like any other, which the core caps.
TEST(Options, ThreadsPastSixtyFourBitsAreTakenForTheCoreToCap) {
  // The value given is about 1e20 while int64 ends near 9.2e18, so it saturates at the maximum
  // instead of being refused.
  EXPECT_EQ(
      parse({"-k", "1", "--method", "keys", "--threads", "99999999999999999999", "1"}).threads,
      std::numeric_limits<std::int64_t>::max());
}

struct UsageCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  std::vector<const char*> arguments;
  std::string expected;  // a part of the message, naming what to change
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// have to dump the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class RefusesCommandLine : public testing::TestWithParam<UsageCase> {};

TEST_P(RefusesCommandLine, SaysWhatToChange) {
  // The message has to be read, so the exception is caught by hand; a plain throw check would see
  // only its type.
  try {
    parse(GetParam().arguments);
    FAIL() << "accepted";
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

// Some rows pin choices that a common parser would make differently: "--tra" is not completed to
// --trace, and "+2" is no thread count. A huge negative thread count is refused, not capped like a
// huge positive one.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusesCommandLine,
    testing::Values(
        UsageCase{"NoCount", {"1", "2"}, "give it with -k K"},
        UsageCase{"CountNotANumber", {"-k", "two", "1"}, "not 'two'"},
        UsageCase{"CountWithoutValue", {"1", "-k"}, "-k needs a value"},
        UsageCase{"WeightNotANumber", {"-k", "1", "1", "x2"}, "weight 'x2' is not a number"},
        UsageCase{"NegativeWeightWithoutDashDash", {"-k", "1", "-1"}, "put them after --"},
        UsageCase{"UnknownLongOption", {"-k", "1", "--colum"}, "unknown option '--colum'"},
        UsageCase{"FlagWithValue", {"-k", "1", "--trace=yes"}, "unknown option '--trace=yes'"},
        UsageCase{"WeightsTwice", {"-k", "1", "-w", "f", "1"}, "not both"},
        UsageCase{"NegativeSeed", {"-k", "1", "--seed", "-1"}, "not '-1'"},
        UsageCase{"SeedTooLarge", {"-k", "1", "--seed", "18446744073709551616"}, "--seed"},
        UsageCase{"StreamIdNotWhole", {"-k", "1", "--stream-id", "1.5"}, "--stream-id"},
        UsageCase{"RepeatZero",
                  {"-k", "1", "--repeat", "0"},
                  "--repeat takes a whole number from 1 to 4294967295, not '0'"},
        UsageCase{"BadFormat", {"-k", "1", "--format", "csv"}, "text or json"},
        UsageCase{"AbbreviatedOption", {"-k", "1", "--tra", "1"}, "unknown option '--tra'"},
        UsageCase{"NoWeights", {"-k", "1"}, "no weights"},
        UsageCase{"BothFromStandardInput",
                  {"-k", "1", "-w", "-", "--variates", "-"},
                  "both read standard input"},
        UsageCase{"FieldWithoutFile", {"-k", "1", "--field", "w", "1"}, "-w FILE"},
        UsageCase{"FieldZero", {"-k", "1", "-w", "f", "--field", "0"}, "from 1"},
        UsageCase{"RecordsWithoutField", {"-k", "1", "--print", "records", "1"}, "--field"},
        UsageCase{"RecordsAsJson",
                  {"-k", "1", "-w", "f", "--field", "1", "--print", "records", "--format", "json"},
                  "not JSON"},
        UsageCase{"BadPrint", {"-k", "1", "--print", "rows", "1"}, "numbers or records"},
        UsageCase{"SeedWord", {"-k", "1", "--seed", "randomly", "1"}, "not 'randomly'"},
        UsageCase{"LongOptionWithoutValue", {"1", "--repeat"}, "--repeat needs a value"},
        UsageCase{"ThreadsNotWhole",
                  {"-k", "1", "--method", "keys", "--threads", "2.5", "1"},
                  "--threads: threads must be a whole number of at least 1 (more than 4096 count "
                  "as 4096), not '2.5'"},
        UsageCase{"ThreadsWithAPlus",
                  {"-k", "1", "--method", "keys", "--threads", "+2", "1"},
                  "not '+2'"},
        UsageCase{"ThreadsNegativePastSixtyFourBits",
                  {"-k", "1", "--method", "keys", "--threads", "-99999999999999999999", "1"},
                  "(more than 4096 count as 4096), not -99999999999999999999"}),
    [](const testing::TestParamInfo<UsageCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace lotpick::cli
