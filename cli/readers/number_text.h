// Reading numbers written as text: weights and variates, in files and on the command line.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lotpick::cli {

// Which values a list may hold: any double (weights, which the module checks itself), or only
// values in [0, 1] (replayed variates, which stand in for a stream that delivers nothing else).
enum class NumberRange { Any, UnitInterval };

// The numbers of `text`, in order, each exactly as the C library's strtod reads it: decimal and
// exponent forms, hex floats (0x1p-1074), inf, nan and signed zeros all arrive bit for bit.
//
// The text is a list: numbers separated by whitespace or by commas, on one line or one a line
// (lines end in LF, CR LF or a lone CR);
// '#' starts a comment that runs to the end of the line, and a UTF-8 byte order mark at the very
// start is skipped. Raises an InputError naming `sourceName` and the line for anything else: a
// token that is not a number, a token longer than kMaxNumberBytes, an empty field (a comma
// without a number on each side, as in 1,,2), a value outside `range`, a table (two lines or more
// that hold several values each), which is a CSV file to read one field of, and numbers written
// with a decimal comma: a line "0,5" or "1,05", and a line of two runs of digits joined by a
// comma ("2,5") in a list whose other lines hold one number each, one of them written with a
// decimal point. `text` is a std::string because the reading relies on the terminating NUL that
// it guarantees.
std::vector<double> parseNumberText(const std::string& text, const std::string& sourceName,
                                    NumberRange range = NumberRange::Any);

class ListReader;

// A text list read a block at a time, as a file is read: the numbers and the refusals are those
// of parseNumberText on the whole text, so a caller can draw while it reads without holding the
// text, nor a line of it. A block may end anywhere: the reader reads it up to a place where it
// knows what it has read (not inside a number, nor between a CR and a possible LF, nor right
// after a comma), and the caller starts the next block with the bytes after that place: at most
// kMaxNumberBytes of them (a longer unfinished token is refused).
class NumberTextBlocks {
 public:
  // `sourceName` must outlive the reader.
  NumberTextBlocks(const std::string& sourceName, NumberRange range);
  ~NumberTextBlocks();
  NumberTextBlocks(const NumberTextBlocks&) = delete;
  NumberTextBlocks& operator=(const NumberTextBlocks&) = delete;

  // Appends the numbers of the block [begin, end) to `values` and returns the count of its bytes
  // read; the rest must start the next block. *end must be a NUL byte.
  std::size_t read(const char* begin, const char* end, std::vector<double>& values);
  // Reads the text's last block [begin, end) whole, *end a NUL byte: the text ends after it.
  void finish(const char* begin, const char* end, std::vector<double>& values);

 private:
  std::unique_ptr<ListReader> reader_;
};

// One number that fills [begin, end) exactly, read as strtod reads it, or nothing. *end must be a
// NUL byte (readable), where the reading stops at the latest.
std::optional<double> parseWholeNumber(const char* begin, const char* end);

// One number that must fill the whole argument (as strtod reads it), or nothing.
std::optional<double> parseNumberArgument(const char* argument);

// True when `value` is one that a list of `range` may hold.
bool inRange(double value, NumberRange range);

// The text that an error message says a list of `range` must hold.
std::string_view rangeText(NumberRange range);

// Where a block of a file's bytes may end so that no line is split: right after the last line end
// of `bytes` whose line is known to be over (an LF, or a CR with a byte after it: a CR at the
// very end may be the first half of a CR LF); 0 when there is none.
std::size_t lastLineEnd(std::string_view bytes);

// The longest token that a list may hold: room for every exact decimal form of a double (2^-1074
// written out in full takes 1076 characters), and a bound on what a reader holds of a token that
// has not ended, such as a file of NUL bytes.
inline constexpr std::size_t kMaxNumberBytes = 4096;

// The UTF-8 byte order mark, which editors put at the start of text and CSV files.
inline constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

}  // namespace lotpick::cli
