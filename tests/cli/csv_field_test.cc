// The CSV field reader: one field of every data record, by header name or by number, RFC 4180
// quoting, and every record that lacks a number refused with its line and field named.
#include "cli/csv_field.h"
#include "cli/input_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lotpick::cli {
namespace {

struct CsvCase {
  const char* name;
  std::string bytes;
  std::string field;
  std::vector<double> values;
  std::vector<std::string> records;  // the data records as written
};

void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }

class ReadsCsv : public testing::TestWithParam<CsvCase> {};

TEST_P(ReadsCsv, FieldOfEachRecord) {
  const CsvCase& c = GetParam();
  const CsvField read = readCsvField(c.bytes, "d.csv", FieldSelector::parse(c.field), true);
  EXPECT_EQ(read.values, c.values);
  EXPECT_EQ(std::vector<std::string>(read.records.begin(), read.records.end()), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadsCsv,
    testing::Values(
        CsvCase{"Header", "id,weight\n1,0.5\n2,2\n", "weight", {0.5, 2}, {"1,0.5", "2,2"}},
        CsvCase{"NoTrailingNewline", "id,weight\n1,0.5\n2,2", "weight", {0.5, 2}, {"1,0.5", "2,2"}},
        CsvCase{"CrLf", "id,weight\r\n1,0.5\r\n2,2\r\n", "weight", {0.5, 2}, {"1,0.5", "2,2"}},
        CsvCase{"ByteOrderMark", "\xef\xbb\xbfweight\n3\n", "weight", {3}, {"3"}},
        CsvCase{"ByNumberWithoutHeader", "a,1\nb,2\n", "2", {1, 2}, {"a,1", "b,2"}},
        CsvCase{"QuotedCommaQuoteAndNewline",
                "name,w\n\"x, \"\"y\"\"\",1\n\"two\nlines\",2\n",
                "w",
                {1, 2},
                {"\"x, \"\"y\"\"\",1", "\"two\nlines\",2"}},
        CsvCase{"QuotedNumber", "w\n\"1.5\"\n", "w", {1.5}, {"\"1.5\""}},
        CsvCase{"SpacesAroundANumber", "w,z\n 4 ,x\n", "w", {4}, {" 4 ,x"}},
        CsvCase{"NumbersAsTheTextReaderReadsThem",
                "w\n0x1p-1\n-0\ninf\n",
                "w",
                {0.5, -0.0, INFINITY},
                {"0x1p-1", "-0", "inf"}},
        CsvCase{"HeaderOnly", "w\n", "w", {}, {}},
        CsvCase{"ExtraFieldsAreFine", "w\n1,2,3\n", "w", {1}, {"1,2,3"}}),
    [](const testing::TestParamInfo<CsvCase>& tested) { return std::string(tested.param.name); });

TEST(ReadsCsv, KeepsTheHeaderAsWritten) {
  const CsvField read =
      readCsvField("\xef\xbb\xbf\"w\",x\r\n1,2\r\n", "d.csv", FieldSelector::parse("w"), true);
  EXPECT_EQ(read.header, "\"w\",x");
  EXPECT_TRUE(readCsvField("w\n1\n", "d.csv", FieldSelector::parse("w"), false).records.empty());
}

struct BadCsvCase {
  const char* name;
  std::string bytes;
  std::string field;
  std::string expected;  // a part of the message: the file, the line and the field
};

void PrintTo(const BadCsvCase& c, std::ostream* os) { *os << c.name; }

class RefusesCsv : public testing::TestWithParam<BadCsvCase> {};

TEST_P(RefusesCsv, NamesLineAndField) {
  const BadCsvCase& c = GetParam();
  try {
    readCsvField(c.bytes, "d.csv", FieldSelector::parse(c.field), false);
    FAIL() << "accepted";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusesCsv,
    testing::Values(
        BadCsvCase{"EmptyField", "id,w\n1,\n", "w", "d.csv:2: field 'w' is empty"},
        BadCsvCase{"EmptyQuotedField", "id,w\n1,\"\"\n", "w", "d.csv:2: field 'w' is empty"},
        BadCsvCase{"MissingField", "id,w\n1,2\n3\n", "w",
                   "d.csv:3: field 'w' is missing: the record has 1 field"},
        BadCsvCase{"NotANumber", "id,w\n1,heavy\n", "w", "d.csv:2: field 'w' is 'heavy', not"},
        BadCsvCase{"EmptyLineBetweenRecords", "w\n1\n\n2\n", "w", "d.csv:3: field 'w' is empty"},
        BadCsvCase{"EmptyLineByNumber", "1\n\r\n2\n", "1", "d.csv:2: field 1 is empty"},
        BadCsvCase{"NoSuchName", "id,w\n1,2\n", "weight",
                   "has no field 'weight'; its fields are: id, w"},
        BadCsvCase{"NameTwice", "w,w\n1,2\n", "w", "names field 'w' twice"},
        BadCsvCase{"EmptyFileWithHeaderWanted", "", "w", "the file is empty"},
        BadCsvCase{"UnclosedQuote", "w\n\"1\n", "w", "malformed quoting"},
        BadCsvCase{"TextAfterClosingQuote", "w\n\"1\"x\n", "w", "d.csv:2: malformed quoting"},
        BadCsvCase{"LineCountedAcrossQuotedNewlines", "n,w\n\"a\nb\",1\nc,x\n", "w",
                   "d.csv:4: field 'w' is 'x'"},
        BadCsvCase{"NulInAField", std::string("w\n1\0\n", 5), "w", "'1\\x00', not a number"}),
    [](const testing::TestParamInfo<BadCsvCase>& tested) {
      return std::string(tested.param.name);
    });

TEST(FieldSelector, NumberOrName) {
  EXPECT_EQ(FieldSelector::parse("3").number, 3u);
  EXPECT_FALSE(FieldSelector::parse("3").hasHeader());
  EXPECT_EQ(FieldSelector::parse("weight").name, "weight");
  EXPECT_EQ(FieldSelector::parse("2x").name, "2x");
  EXPECT_THROW(FieldSelector::parse("0"), UsageError);
  EXPECT_THROW(FieldSelector::parse(""), UsageError);
}

}  // namespace
}  // namespace lotpick::cli
