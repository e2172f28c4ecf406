// The text file reader, which reads a block at a time, cut anywhere: across block boundaries it
// must read what the whole text's reading gives, numbers and refusals alike. The files are a few
// blocks long, with line ends split at a block's edge, a line longer than a block and faults past
// the first block.
#include "cli/readers/number_file.h"
#include "cli/readers/csv_field.h"
#include "cli/readers/input_error.h"
#include "cli/readers/number_text.h"
#include "tests/cli/double_bits.h"
#include "tests/cli/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace lotpick::cli {
namespace {

// The reader's block: 1 MiB. The cases place bytes around its edges.
constexpr std::size_t kBlock = std::size_t{1} << 20;

// Lines of one number each, of lengths 2 to 9 bytes with `end` after each, until `bytes` long.
std::string singles(std::size_t bytes, const std::string& end = "\n") {
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += std::to_string(i % 9999999) + end;
  }
  return text;
}

// Half a block of lines, then a line of a number padded with spaces so that its line end `end`
// starts at byte `at`.
std::string lineEndingAt(std::size_t at, const std::string& end) {
  const std::string before = singles(kBlock / 2, end);
  return before + "5" + std::string(at - before.size() - 1, ' ') + end;
}

struct FileCase {
  const char* name;
  std::function<std::string()> text;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// The values' bits, or the refusal's message.
struct Reading {
  std::vector<std::uint64_t> bits;
  std::string refusal;
  bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& r, std::ostream* os) {
  *os << (r.refusal.empty() ? std::to_string(r.bits.size()) + " values" : r.refusal);
}

Reading readingOf(const std::function<std::vector<double>()>& read) {
  try {
    return {bitsOf(read()), ""};
  } catch (const InputError& refused) {
    return {{}, refused.what()};
  }
}

class ReadsTextFile : public testing::TestWithParam<FileCase> {};

TEST_P(ReadsTextFile, AsTheWholeTextIsRead) {
  const std::string text = GetParam().text();
  const std::string path = scratchDir() + "/" + GetParam().name + ".txt";
  std::ofstream(path, std::ios::binary) << text;
  const Reading whole = readingOf([&] { return parseNumberText(text, path); });
  EXPECT_EQ(readingOf([&] { return readNumberFile(path); }), whole);
  // Handed out a block at a time, as a draw while reading takes them.
  EXPECT_EQ(readingOf([&] {
              std::vector<double> all;
              forEachNumberBlock(path, NumberRange::Any, [&](std::span<const double> block) {
                all.insert(all.end(), block.begin(), block.end());
              });
              return all;
            }),
            whole);
}

// A CSV file of a few blocks, with quoted line ends and delimiters, read a block at a time: the
// values and records of the whole file's reading, and a fault past the first block named alike.
TEST(ReadsCsvFile, ABlockAtATimeAsWhole) {
  std::string text = "name,weight\r\n";
  for (int i = 0; text.size() < 3 * kBlock; ++i) {
    text += i % 7 == 0 ? "\"a, \"\"b\"\"\nc\"," + std::to_string(i) + "\r\n"
                       : "x" + std::to_string(i) + "," + std::to_string(i % 13) + "\r\n";
  }
  const std::string path = scratchDir() + "/blocks.csv";
  const FieldSelector field = FieldSelector::parse("weight");
  for (const std::string& tail : {std::string(), std::string("y,heavy\r\n")}) {
    std::ofstream(path, std::ios::binary) << text + tail;
    const std::string bytes = text + tail;
    std::string wholeRefusal;
    std::optional<CsvField> whole;
    try {
      whole = readCsvField(bytes, path, field, true);
    } catch (const InputError& e) {
      wholeRefusal = e.what();
    }
    std::vector<double> values;
    std::vector<std::string> records;
    std::string header;
    try {
      forEachCsvBlock(path, field, true, ',', [&](const CsvField& block) {
        values.insert(values.end(), block.values.begin(), block.values.end());
        records.insert(records.end(), block.records.begin(), block.records.end());
        header = block.header;
      });
      ASSERT_TRUE(whole) << "the blocks read what the whole file refuses";
      EXPECT_EQ(values, whole->values);
      EXPECT_EQ(records, std::vector<std::string>(whole->records.begin(), whole->records.end()));
      EXPECT_EQ(header, whole->header);
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), wholeRefusal);
      EXPECT_FALSE(wholeRefusal.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadsTextFile,
    testing::Values(
        FileCase{"SinglesOverSeveralBlocks", [] { return singles(3 * kBlock + 5); }},
        // A word at the end, so that the line count after the split line end is checked too.
        FileCase{"CrLfSplitAtTheBlockEdge",
                 [] { return lineEndingAt(kBlock - 1, "\r\n") + singles(kBlock, "\r\n") + "x"; }},
        FileCase{"LoneCrAtTheBlockEdge",
                 [] { return lineEndingAt(kBlock - 1, "\r") + singles(kBlock, "\r") + "x"; }},
        FileCase{"LfAtTheBlockEdge",
                 [] { return lineEndingAt(kBlock - 1, "\n") + singles(kBlock); }},
        FileCase{"LineLongerThanABlock",
                 [] {
                   std::string row;
                   for (int i = 0; row.size() < 2 * kBlock + 3; ++i) {
                     row += std::to_string(i) + ", ";
                   }
                   return singles(kBlock / 2) + row + "1\n" + singles(kBlock / 2);
                 }},
        FileCase{"NoLineEndAtTheEnd", [] { return singles(2 * kBlock) + "42"; }},
        FileCase{"ByteOrderMarkThenBlocks", [] { return "\xef\xbb\xbf" + singles(2 * kBlock); }},
        FileCase{"WordPastTheFirstBlock", [] { return singles(2 * kBlock) + "abc\n1\n"; }},
        FileCase{"TableOfLinesBlocksApart", [] { return "1 2\n" + singles(2 * kBlock) + "3 4\n"; }},
        FileCase{"DecimalCommaPastTheFirstBlock", [] { return singles(2 * kBlock) + "0,5\n"; }},
        FileCase{"EmptyFieldAtTheEnd", [] { return singles(2 * kBlock) + "1,"; }},
        // A block ends anywhere: inside a number, a comment or a line's unfinished refusal, and
        // right after a comma.
        FileCase{"NumberAcrossTheBlockEdge",
                 [] { return std::string(kBlock - 3, ' ') + "12345 0x1.8p1\n" + singles(kBlock); }},
        FileCase{"CommaAtTheBlockEdge",
                 [] { return std::string(kBlock - 2, ' ') + "1,5\n" + singles(kBlock); }},
        FileCase{"CommentAcrossTheBlockEdge",
                 [] { return "1\n#" + std::string(2 * kBlock, 'c') + "\n2\n"; }},
        FileCase{"LineOfManyNumbers",
                 [] {
                   std::string line;
                   for (int i = 0; line.size() < 3 * kBlock; ++i) {
                     line += "0." + std::to_string(i) + (i % 5 == 0 ? "\t" : " ");
                   }
                   return line + "\n1\n";
                 }},
        FileCase{"NumberTooLongAcrossTheBlockEdge",
                 [] { return std::string(kBlock - 100, ' ') + "1." + std::string(5000, '0'); }},
        FileCase{"HeaderHintAcrossTheBlockEdge",
                 [] { return "name" + std::string(kBlock, ' ') + ",weight\na,1\n"; }},
        FileCase{"DigitPairBlocksBeforeAPoint",
                 [] { return "2,5\n" + singles(2 * kBlock) + "0.5\n"; }}),
    [](const testing::TestParamInfo<FileCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace lotpick::cli
