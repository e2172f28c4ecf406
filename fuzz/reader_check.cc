#include "fuzz/reader_check.h"

#include "cli/readers/csv_field.h"
#include "cli/readers/input_error.h"
#include "cli/readers/npy_reader.h"
#include "cli/readers/number_text.h"
#include "fuzz/byte_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace lotpick::reliability {
namespace {

constexpr const char* kSource = "fuzz-input";

// Bit for bit, so that -0.0 differs from 0.0 and each NaN payload counts.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Runs a reader: its values, or nullopt when it refused with an InputError that says something.
// Any other exception escapes and is reported by the fuzzer as a crash.
template <class Read>
std::optional<std::vector<double>> attempt(Read read, std::string& failure) {
  try {
    return read();
  } catch (const cli::InputError& refused) {
    if (std::strlen(refused.what()) == 0) {
      failure = "refused without a message";
    }
    return std::nullopt;
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// One whole strtod number, or nothing.
std::optional<double> wholeNumber(const std::string& token) {
  char* stop = nullptr;
  const double value = std::strtod(token.c_str(), &stop);
  if (token.empty() || token[0] == '\0' || isSpace(token[0]) ||
      static_cast<std::size_t>(stop - token.c_str()) != token.size()) {
    return std::nullopt;
  }
  return value;
}

// The whitespace-separated tokens of `text`.
std::vector<std::string> tokensOf(const std::string& text) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    if (isSpace(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !isSpace(text[end])) {
      ++end;
    }
    tokens.push_back(text.substr(at, end - at));
    at = end;
  }
  return tokens;
}

// Where the line that starts at `at` stops (its line end excluded), and where the next begins: a
// line ends at LF, CR LF or a lone CR.
std::pair<std::size_t, std::size_t> lineAt(const std::string& text, std::size_t at) {
  const std::size_t stop = std::min(text.find_first_of("\r\n", at), text.size());
  const bool crLf = stop + 1 < text.size() && text[stop] == '\r' && text[stop + 1] == '\n';
  return {stop, stop + (crLf ? 2 : 1)};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A line of exactly two numbers, "A,B" with digits on each side of the comma, that is written as
// a number with a decimal comma: A is 0 (signed or not) or B starts with 0 and another digit.
bool isDecimalCommaPair(const std::string& line, const std::vector<std::string>& tokens) {
  const std::size_t comma = line.find(',');
  if (tokens.size() != 2 || comma == std::string::npos || comma == 0 || comma + 1 >= line.size() ||
      !isDigit(line[comma - 1]) || !isDigit(line[comma + 1])) {
    return false;
  }
  const std::string& whole = tokens[0];
  return whole == "0" || whole == "-0" || whole == "+0" ||
         (tokens[1].size() >= 2 && tokens[1][0] == '0' && isDigit(tokens[1][1]));
}

bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// A line of exactly two numbers "A,B", each a run of digits (A signed or not).
bool isDigitPair(const std::string& line, const std::vector<std::string>& tokens) {
  if (tokens.size() != 2 || line.find(',') == std::string::npos) {
    return false;
  }
  const std::string& whole = tokens[0];
  const std::size_t sign = whole.starts_with('-') || whole.starts_with('+') ? 1 : 0;
  return allDigits(whole.substr(sign)) && allDigits(tokens[1]) &&
         line.find(whole + "," + tokens[1]) != std::string::npos;
}

// The independent reading of a number list: cut into lines, each line's comment cut off, the rest
// cut at commas into fields that must each hold a token when there is a comma, the fields into
// tokens at whitespace; each token must be one whole strtod number of at most 4096 bytes, and at
// most one line may hold several. A line whose numbers commas separate in one place and blanks
// alone in another (a field of two tokens beside a comma), a pair written with a decimal comma,
// and a pair of digit runs in a list that writes a lone number with a point are refused too.
std::optional<std::vector<double>> reparseText(std::string text) {
  if (text.compare(0, 3, "\xef\xbb\xbf") == 0) {
    text.erase(0, 3);
  }
  std::vector<double> values;
  std::size_t linesOfSeveral = 0;
  bool digitPair = false;
  bool pointLine = false;
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    const auto [lineStop, next] = lineAt(text, lineStart);
    std::string line = text.substr(lineStart, lineStop - lineStart);
    line = line.substr(0, line.find('#'));
    std::size_t onLine = 0;
    std::size_t fieldStart = 0;
    const bool hasComma = line.find(',') != std::string::npos;
    std::vector<std::string> lineTokens;
    for (;;) {
      const std::size_t comma = std::min(line.find(',', fieldStart), line.size());
      const std::vector<std::string> tokens = tokensOf(line.substr(fieldStart, comma - fieldStart));
      if (hasComma && (tokens.empty() || tokens.size() >= 2)) {
        return std::nullopt;
      }
      lineTokens.insert(lineTokens.end(), tokens.begin(), tokens.end());
      for (const std::string& token : tokens) {
        const std::optional<double> value = wholeNumber(token);
        if (!value || token.size() > cli::kMaxNumberBytes) {
          return std::nullopt;
        }
        values.push_back(*value);
        ++onLine;
      }
      if (comma == line.size()) {
        break;
      }
      fieldStart = comma + 1;
    }
    if ((onLine >= 2 && ++linesOfSeveral == 2) || isDecimalCommaPair(line, lineTokens)) {
      return std::nullopt;
    }
    digitPair |= isDigitPair(line, lineTokens);
    pointLine |= onLine == 1 && lineTokens[0].find('.') != std::string::npos;
    if (digitPair && pointLine) {
      return std::nullopt;
    }
    lineStart = next;
  }
  return values;
}

// The text read in blocks of `size` bytes, as the file reader reads it: each block is the bytes
// the reader left of the one before and the next `size` of the text, copied so that it ends in a
// NUL of its own.
std::vector<double> readInBlocks(const std::string& text, std::size_t size) {
  const std::string source = kSource;
  cli::NumberTextBlocks reader(source, cli::NumberRange::Any);
  std::vector<double> values;
  std::string block;
  for (std::size_t at = 0; at < text.size(); at += size) {
    block += text.substr(at, size);
    block.erase(0, reader.read(block.c_str(), block.c_str() + block.size(), values));
  }
  reader.finish(block.c_str(), block.c_str() + block.size(), values);
  return values;
}

// The refusal's message, or "" when it was read.
template <class Read>
std::string messageOf(Read read) {
  try {
    read();
    return "";
  } catch (const cli::InputError& refused) {
    return refused.what();
  }
}

std::string checkText(const std::string& text) {
  std::string failure;
  const auto read = attempt([&] { return cli::parseNumberText(text, kSource); }, failure);
  const auto expected = reparseText(text);
  if (!failure.empty()) {
    return failure;
  }
  if (read.has_value() != expected.has_value()) {
    return read ? "text accepted that the reparse refuses" : "text refused that the reparse reads";
  }
  if (read && !sameBits(*read, *expected)) {
    return "text read differs from the reparse";
  }
  const std::string wholeMessage =
      read ? "" : messageOf([&] { return cli::parseNumberText(text, kSource); });
  // Cut every byte, every few bytes and in halves: each cut lands on every kind of place.
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, text.size() / 2 + 1}) {
    std::vector<double> inBlocks;
    const std::string blocksMessage = messageOf([&] { inBlocks = readInBlocks(text, size); });
    if (blocksMessage != wholeMessage || (read && !sameBits(*read, inBlocks))) {
      return "text read in blocks of " + std::to_string(size) +
             " bytes differs from the whole text's reading";
    }
  }
  return "";
}

std::string checkArgument(const std::string& argument) {
  const std::optional<double> read = cli::parseNumberArgument(argument.c_str());
  // Whole as typed: non-empty, no leading separator, strtod consuming every byte up to the NUL.
  const std::optional<double> expected = argument.starts_with(',') || argument.starts_with('\n')
                                             ? std::nullopt
                                             : wholeNumber(argument);
  if (read.has_value() != expected.has_value()) {
    return "argument accepted or refused unlike strtod";
  }
  if (read && std::bit_cast<std::uint64_t>(*read) != std::bit_cast<std::uint64_t>(*expected)) {
    return "argument read differs";
  }
  return "";
}

// The data block of a .npy file that was accepted, decoded byte by byte in the given order.
std::vector<double> decodeDoubles(std::string_view block, bool bigEndian) {
  std::vector<double> values(block.size() / 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      const std::size_t from = bigEndian ? b : 7 - b;
      word = (word << 8) | static_cast<unsigned char>(block[8 * i + from]);
    }
    std::memcpy(&values[i], &word, sizeof word);
  }
  return values;
}

// Raw bytes as a .npy file: if they are accepted, the preamble must be well formed and the
// values must be the data block after the header, in the header's byte order.
std::string checkRawNpy(const std::string& bytes) {
  std::string failure;
  const auto read = attempt([&] { return cli::parseNpy(bytes, kSource); }, failure);
  if (!failure.empty() || !read) {
    return failure;
  }
  if (bytes.compare(0, 6, "\x93NUMPY") != 0 || bytes.size() < 10) {
    return "accepted without magic";
  }
  const auto major = static_cast<unsigned char>(bytes[6]);
  const std::size_t width = major == 1 ? 2 : 4;
  std::size_t headerLength = 0;
  for (std::size_t i = width; i-- > 0;) {
    headerLength = headerLength << 8 | static_cast<unsigned char>(bytes[8 + i]);
  }
  const std::size_t dataAt = 8 + width + headerLength;
  if (dataAt > bytes.size() || (bytes.size() - dataAt) % 8 != 0) {
    return "accepted a ragged file";
  }
  const std::string_view header(bytes.data() + 8 + width, headerLength);
  const bool big = header.find("'>f8'") != std::string_view::npos;
  if (!big && header.find("'<f8'") == std::string_view::npos) {
    return "accepted a non-float64 file";
  }
  return sameBits(*read, decodeDoubles(std::string_view(bytes).substr(dataAt), big))
             ? ""
             : "npy values differ from the data block";
}

// A .npy file built from the input, whose verdict and values are known beforehand.
struct BuiltNpy {
  std::string bytes;
  std::optional<std::vector<double>> expected;
};

BuiltNpy buildNpy(ByteReader& in) {
  const auto major = static_cast<unsigned>(in.pick(5));  // 0 and 4 are unsupported
  constexpr const char* kDescrs[] = {"<f8", ">f8", "<f4", "|u1", "<i8"};
  const std::size_t descr = in.byte() < 200 ? in.pick(2) : in.pick(5);
  const std::uint64_t n = in.pick(20);
  std::vector<std::uint64_t> shape;
  switch (in.pick(6)) {
    case 0:
      shape = {n};
      break;
    case 1:
      shape = {1, n};
      break;
    case 2:
      shape = {n, 1};
      break;
    case 3:
      shape = {2, n};
      break;
    case 4:
      break;  // a 0-d array
    default:
      shape = {n, 1, 1};
      break;
  }
  std::string shapeText = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    shapeText += (i != 0 ? ", " : "") + std::to_string(shape[i]);
  }
  shapeText += shape.size() == 1 ? ",)" : ")";
  std::string header = std::string("{'descr': '") + kDescrs[descr] +
                       "', 'fortran_order': " + (in.byte() % 2 != 0 ? "True" : "False") +
                       ", 'shape': " + shapeText + ", }";
  const std::size_t width = major == 1 ? 2 : 4;
  while ((8 + width + header.size() + 1) % 64 != 0) {
    header += ' ';
  }
  header += '\n';

  BuiltNpy built;
  built.bytes = std::string("\x93NUMPY") + static_cast<char>(major) + '\0';
  for (std::size_t i = 0; i < width; ++i) {
    built.bytes += static_cast<char>(header.size() >> (8 * i));
  }
  built.bytes += header;

  std::optional<std::uint64_t> length;
  if (shape.size() == 1) {
    length = shape[0];
  }
  if (shape.size() == 2 && (shape[0] == 1 || shape[1] == 1)) {
    length = shape[0] * shape[1];
  }
  const std::uint64_t elements = length.value_or(n);
  std::string data;
  for (std::uint64_t i = 0; i < elements * 8; ++i) {
    data += static_cast<char>(in.byte());
  }
  const std::size_t damage = in.pick(8);  // usually none; else a byte short or a byte over
  const bool shortened = damage == 6 && !data.empty();
  if (shortened) {
    data.pop_back();
  }
  const bool lengthened = damage == 7;
  if (lengthened) {
    data += '\x01';
  }
  built.bytes += data;

  const bool readable =
      major >= 1 && major <= 3 && descr < 2 && length && !shortened && !lengthened;
  if (readable) {
    built.expected = decodeDoubles(data, descr == 1);
  }
  return built;
}

std::string checkBuiltNpy(ByteReader& in) {
  const BuiltNpy built = buildNpy(in);
  std::string failure;
  const auto read = attempt([&] { return cli::parseNpy(built.bytes, kSource); }, failure);
  if (!failure.empty()) {
    return failure;
  }
  if (read.has_value() != built.expected.has_value()) {
    return read ? "npy accepted that should be refused" : "npy refused that should be read";
  }
  return read && !sameBits(*read, *built.expected) ? "npy values differ" : "";
}

// The independent reading of a CSV file without quotes: lines cut at LF, CR LF and lone CRs,
// fields at commas, each field trimmed of spaces and tabs; a blank line, or a record whose field
// count differs from the first line's, is refused. Nothing else is needed when no field is quoted.
std::optional<std::vector<double>> reparseUnquotedCsv(std::string text, bool header,
                                                      std::size_t number) {
  if (text.compare(0, 3, "\xef\xbb\xbf") == 0) {
    text.erase(0, 3);
  }
  std::vector<std::vector<std::string>> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto [lineStop, next] = lineAt(text, at);
    const std::string line = text.substr(at, lineStop - at);
    if (line.find_first_not_of(" \t") == std::string::npos) {
      return std::nullopt;
    }
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = std::min(line.find(',', start), line.size());
      std::string field = line.substr(start, comma - start);
      const auto isTrimmed = [](char c) { return c == ' ' || c == '\t'; };
      while (!field.empty() && isTrimmed(field.back())) {
        field.pop_back();
      }
      std::size_t lead = 0;
      while (lead < field.size() && isTrimmed(field[lead])) {
        ++lead;
      }
      fields.push_back(field.substr(lead));
      if (comma == line.size()) {
        break;
      }
      start = comma + 1;
    }
    if (!lines.empty() && fields.size() != lines[0].size()) {
      return std::nullopt;
    }
    lines.push_back(std::move(fields));
    at = next;
  }
  std::size_t index = number - 1;
  std::size_t first = 0;
  if (header) {
    if (lines.empty()) {
      return std::nullopt;
    }
    const auto& names = lines[0];
    if (std::count(names.begin(), names.end(), "w") != 1) {
      return std::nullopt;
    }
    index = static_cast<std::size_t>(std::find(names.begin(), names.end(), "w") - names.begin());
    first = 1;
  }
  std::vector<double> values;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (index >= lines[i].size()) {
      return std::nullopt;
    }
    const std::optional<double> value = wholeNumber(lines[i][index]);
    if (!value) {
      return std::nullopt;
    }
    values.push_back(*value);
  }
  return values;
}

// The CSV reader fed `bytes` in blocks of `size` bytes, as a file is read: the message of its
// refusal, or "" with every value and a copy of every record.
std::string readCsvInBlocks(const std::string& bytes, const cli::FieldSelector& field,
                            std::size_t size, std::vector<double>& values,
                            std::vector<std::string>& records) {
  const std::string source = kSource;
  return messageOf([&] {
    cli::CsvFieldBlocks reader(source, field, true);
    const auto take = [&](const cli::CsvField& read) {
      values.insert(values.end(), read.values.begin(), read.values.end());
      records.insert(records.end(), read.records.begin(), read.records.end());
    };
    for (std::size_t at = 0; at < bytes.size(); at += size) {
      take(reader.read(std::string_view(bytes).substr(at, size)));
    }
    take(reader.finish());
  });
}

// The CSV reader fed any bytes: it refuses with a message or reads one value and one record (a
// part of the input) per data record, the same whether the bytes come whole or in blocks;
// without quotes, exactly what the reparse reads.
std::string checkCsv(const std::string& input) {
  if (input.empty()) {
    return "";
  }
  const std::size_t choice = static_cast<unsigned char>(input[0]) % 3;
  const std::string bytes = input.substr(1);
  const cli::FieldSelector field = cli::FieldSelector::parse(choice == 2   ? "w"
                                                             : choice == 0 ? "1"
                                                                           : "2");
  std::optional<cli::CsvField> read;
  std::string refusal;
  try {
    read = cli::readCsvField(bytes, kSource, field, true);
  } catch (const cli::InputError& refused) {
    refusal = refused.what();
    if (refusal.empty()) {
      return "csv refused without a message";
    }
  }
  std::vector<double> blockValues;
  std::vector<std::string> blockRecords;
  const std::size_t blockSize = static_cast<unsigned char>(input[0]) / 3 % 7 + 1;
  if (readCsvInBlocks(bytes, field, blockSize, blockValues, blockRecords) != refusal ||
      (read && (!sameBits(read->values, blockValues) ||
                !std::equal(read->records.begin(), read->records.end(), blockRecords.begin(),
                            blockRecords.end())))) {
    return "csv read in blocks differs from the whole file's reading";
  }
  if (read) {
    if (read->records.size() != read->values.size()) {
      return "csv records and values differ";
    }
    for (const std::string_view record : read->records) {
      if (record.data() < bytes.data() ||
          record.data() + record.size() > bytes.data() + bytes.size()) {
        return "csv record outside the input";
      }
    }
  }
  if (bytes.find('"') != std::string::npos) {
    return "";
  }
  const auto expected = reparseUnquotedCsv(bytes, field.hasHeader(), field.number);
  if (read.has_value() != expected.has_value()) {
    return read ? "csv accepted that the reparse refuses" : "csv refused that the reparse reads";
  }
  return read && !sameBits(read->values, *expected) ? "csv values differ from the reparse" : "";
}

}  // namespace

std::string checkReaders(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return "";
  }
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The first byte's top values choose the CSV reader; below them the older choices keep their
  // meaning, so that the seeds of the corpus still reach the reader they were made for.
  constexpr std::uint8_t kFirstCsvChoice = 0xe0;
  if (data[0] >= kFirstCsvChoice) {
    return checkCsv(rest);
  }
  switch (data[0] % 4) {
    case 0:
      return checkText(rest);
    case 1:
      return checkArgument(std::string(rest.c_str()));  // an argument ends at its NUL
    case 2:
      return checkRawNpy(rest);
    default: {
      ByteReader in(data + 1, size - 1);
      return checkBuiltNpy(in);
    }
  }
}

}  // namespace lotpick::reliability
