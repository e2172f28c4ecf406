#include "cli/readers/number_text.h"

#include "cli/readers/input_error.h"
#include "cli/readers/shown_text.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdlib>

namespace lotpick::cli {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isSeparator(char c) { return isSpace(c) || c == '\n' || c == ','; }

// LF and CR each end a line (a CR LF is one line end: the LF after a CR starts no new line).
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the number that starts at `p` as strtod reads it, and returns where the reading stopped
// (`p` when there is no number). *end must be a NUL byte.
//
// std::from_chars reads decimal text several times faster than strtod and rounds it the same way
// (correctly, to nearest), independently of the locale. It differs in what it declines, and those
// cases go to strtod: a leading '+', inf and nan (whose bits strtod fixes), a hex prefix
// (from_chars stops after the "0" of "0x1p3") and values out of range (which from_chars leaves
// unset, where strtod gives the infinity or the zero).
const char* scanNumber(const char* p, const char* end, double& value) {
  assert(*end == '\0');
  const char* digits = p + (p != end && *p == '-' ? 1 : 0);
  if (digits != end && (isDigit(*digits) || *digits == '.')) {
    const auto [stop, ec] = std::from_chars(p, end, value);
    if (ec == std::errc() && (stop == end || (*stop != 'x' && *stop != 'X'))) {
      return stop;
    }
  }
  char* stop = nullptr;
  value = std::strtod(p, &stop);
  return stop;
}

// The token that starts at `begin`, as far as the next separator, shortened for a message.
std::string tokenAt(const char* begin, const char* end) {
  constexpr std::size_t kShownChars = 40;
  const char* stop = begin;
  while (stop != end && !isSeparator(*stop) && *stop != '#') {
    ++stop;
  }
  return shownBytes({begin, std::min(static_cast<std::size_t>(stop - begin), kShownChars)});
}

}  // namespace

// Reads a list one byte class at a time, a block of whole lines after another; every refusal
// names the line. Nothing of a block is kept past it but the line count and what the table and
// decimal-comma rules remember of earlier lines.
class ListReader {
 public:
  ListReader(const std::string& sourceName, NumberRange range)
      : sourceName_(sourceName), range_(range) {}

  // One pass over [begin, end), *end a NUL byte: the only allocation is the values'.
  void read(const char* begin, const char* end, std::vector<double>& values) {
    assert(*end == '\0');
    p_ = begin;
    end_ = end;
    if (firstBlock_) {
      firstBlock_ = false;
      if (std::string_view(p_, end_).starts_with(kByteOrderMark)) {
        p_ += kByteOrderMark.size();
      }
      begin_ = p_;
    }
    lineStart_ = p_;
    while (p_ != end_) {
      const char c = *p_;
      if (c == '\n' || (c == '\r' && p_[1] != '\n')) {
        // LF, CR LF (its CR is a space) and a lone CR each end a line. p_[1] is readable: at
        // worst it is the string's terminating NUL.
        endLine();
        ++p_;
      } else if (c == ',') {
        if (!numberBefore_) {
          refuseEmptyField();
        }
        numberBefore_ = false;
        commaOpen_ = true;
        // p_[-1] is the number's last byte; p_[1] is readable, the NUL at worst.
        commaBetweenDigits_ = isDigit(p_[-1]) && isDigit(p_[1]);
        ++p_;
      } else if (isSpace(c)) {
        ++p_;
      } else if (c == '#') {
        while (p_ != end_ && !isLineEnd(*p_)) {
          ++p_;
        }
      } else {
        values.push_back(number());
      }
    }
  }

  // The text has ended: its last line, if no line end closed it, is closed here.
  void finish() {
    if (commaOpen_) {
      refuseEmptyField();
    }
    endValues();
  }

 private:
  double number() {
    double value = 0;
    const char* stop = scanNumber(p_, end_, value);
    // A number must end at a separator, a comment or the end of the text: "1.5x" and "0x" are
    // refused whole instead of being read as 1.5 and 0. An embedded NUL byte is refused too.
    if (stop == p_ || (stop != end_ && !isSeparator(*stop) && *stop != '#')) {
      refuse("'" + tokenAt(p_, end_) +
             "' is not a number (expected decimal or hex floats, inf "
             "or nan, separated by spaces, commas or newlines)" +
             (line_ == 1 && firstLineHasComma() ? headerHint() : ""));
    }
    if (!inRange(value, range_)) {
      refuse("'" + tokenAt(p_, end_) + "' is not " + std::string(rangeText(range_)));
    }
    noteSeparator();
    if (valuesOnLine_ == 0) {
      firstOnLine_ = p_;
    }
    p_ = stop;
    numberBefore_ = true;
    commaOpen_ = false;
    if (++valuesOnLine_ == 2) {
      noteLineOfSeveral();
    }
    return value;
  }

  // A number in a text of decimal commas ("0,5 1,5") is read as two, so the text would give other
  // numbers than it means, and give no sign of it. Such text separates its numbers by spaces or
  // line ends and writes a comma between two digits inside each: a line whose numbers are
  // separated by commas in one place and by blanks alone in another is refused here, and a line
  // of two numbers joined by a comma between digits is noted, to be judged at its end.
  void noteSeparator() {
    if (valuesOnLine_ == 0) {
      return;
    }
    (commaOpen_ ? commaSeparates_ : blankSeparates_) = true;
    if (commaSeparates_ && blankSeparates_) {
      refuse("commas and spaces both separate the numbers of this line" + decimalCommaHint());
    }
    if (valuesOnLine_ == 1) {
      notePair();
    }
  }

  // At the second number of a line, which starts at p_: are the two joined by a comma between
  // digits, and written as a decimal is, its whole part 0 or its fraction led by a 0 ("0,5",
  // "-0,25", "1,05")? Judged here, while the line's bytes are at hand; the pair's text is kept
  // only for such a decimal, which the line's end refuses if no third number follows.
  void notePair() {
    pairJoinedTight_ = commaOpen_ && commaBetweenDigits_;
    pairIsDecimal_ = false;
    if (!pairJoinedTight_) {
      return;
    }
    // A comma between digits: the second number starts right after it. p_[1] is readable.
    const std::string_view whole(firstOnLine_, static_cast<std::size_t>(p_ - 1 - firstOnLine_));
    pairIsDecimal_ =
        whole == "0" || whole == "-0" || whole == "+0" || (p_[0] == '0' && isDigit(p_[1]));
    if (pairIsDecimal_) {
      pairText_ = tokenAt(firstOnLine_, end_) + "," + tokenAt(p_, end_);
    }
  }

  // At a line's end: a line of two numbers joined by a comma between digits is one number with a
  // decimal comma when it is written as a decimal is; other pairs ("1,2") stay the plain lists
  // they always were. Touches no byte of the text: the last block may be gone at the text's end.
  void endValues() {
    if (valuesOnLine_ != 2 || !pairJoinedTight_) {
      return;
    }
    if (pairLine_ == 0) {
      pairLine_ = line_;
    }
    if (pairIsDecimal_) {
      refuse("'" + pairText_ + "' is read as two numbers" + decimalCommaHint());
    }
  }

  static std::string decimalCommaHint() {
    return "; decimal commas? the text form separates numbers with spaces, commas or newlines; "
           "use a CSV with --field and -d ';'";
  }

  void endLine() {
    if (commaOpen_) {
      refuseEmptyField();
    }
    endValues();
    lineStart_ = p_ + 1;
    ++line_;
    valuesOnLine_ = 0;
    numberBefore_ = false;
    commaSeparates_ = false;
    blankSeparates_ = false;
  }

  // A list is one line of values, or one value a line; a second line of several values makes a
  // table, whose columns mean different things: read whole, it would give a silently wrong w.
  void noteLineOfSeveral() {
    if (firstLineOfSeveral_ == 0) {
      firstLineOfSeveral_ = line_;
      return;
    }
    throw InputError(sourceName_ + ": lines " + std::to_string(firstLineOfSeveral_) + " and " +
                     std::to_string(line_) +
                     " hold several values each: this is a table, not a list of numbers; read "
                     "one of its fields with --field NAME (or --field N for a file without a "
                     "header)" +
                     (lineIsTabSeparated() ? " and --delimiter tab" : "") +
                     (pairLine_ == firstLineOfSeveral_ ? decimalCommaHint() : ""));
  }

  // A line of the table whose values are separated by tabs and no comma: a tab-separated table.
  [[nodiscard]] bool lineIsTabSeparated() const {
    const char* const lineEnd = std::find_if(lineStart_, end_, isLineEnd);
    return std::find(lineStart_, lineEnd, '\t') != lineEnd &&
           std::find(lineStart_, lineEnd, ',') == lineEnd;
  }

  // Words on a first line of comma-separated fields are most likely a CSV file's header.
  [[nodiscard]] bool firstLineHasComma() const {
    const char* const lineEnd = std::find_if(begin_, end_, isLineEnd);
    return std::find(begin_, lineEnd, ',') != lineEnd;
  }

  static std::string headerHint() {
    return "; if this is the header of a CSV file, read one of its fields with --field NAME";
  }

  [[noreturn]] void refuseEmptyField() {
    refuse("empty field: each comma must stand between two numbers on its line");
  }

  [[noreturn]] void refuse(const std::string& what) {
    throw InputError(sourceName_ + ":" + std::to_string(line_) + ": " + what);
  }

  // Each block starts at a line's start and ends after a line end (the last one may end anywhere),
  // so the line being read, and on line 1 the first line, lie in the block being read.
  const char* p_ = nullptr;
  const char* begin_ = nullptr;      // the first line, after a byte order mark
  const char* lineStart_ = nullptr;  // the line being read
  const char* end_ = nullptr;
  bool firstBlock_ = true;
  const std::string& sourceName_;
  NumberRange range_;
  std::size_t line_ = 1;
  std::size_t valuesOnLine_ = 0;
  std::size_t firstLineOfSeveral_ = 0;  // 0: none yet
  bool numberBefore_ = false;           // the last thing on this line is a number
  bool commaOpen_ = false;              // a comma waits for the number after it
  bool commaBetweenDigits_ = false;     // the last comma has a digit on each side
  bool commaSeparates_ = false;         // a comma separates two numbers of this line
  bool blankSeparates_ = false;         // blanks alone separate two numbers of this line
  bool pairJoinedTight_ = false;        // this line's first two numbers: joined by such a comma
  bool pairIsDecimal_ = false;          // and written as a decimal is
  std::string pairText_;                // the decimal's text, for the message
  const char* firstOnLine_ = nullptr;   // this line's first number
  std::size_t pairLine_ = 0;            // the first line of two numbers so joined; 0: none
};

std::vector<double> parseNumberText(const std::string& text, const std::string& sourceName,
                                    NumberRange range) {
  // A list one number a line needs a value per line; reserving that at once saves the copies and
  // fresh pages of each doubling. (A value takes a byte and a separator at least: blank lines
  // reserve no more than that.)
  std::vector<double> values;
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  values.reserve(std::min(lines, text.size() / 2 + 1));
  ListReader reader(sourceName, range);
  reader.read(text.c_str(), text.c_str() + text.size(), values);
  reader.finish();
  return values;
}

NumberTextBlocks::NumberTextBlocks(const std::string& sourceName, NumberRange range)
    : reader_(std::make_unique<ListReader>(sourceName, range)) {}

NumberTextBlocks::~NumberTextBlocks() = default;

void NumberTextBlocks::read(const char* begin, const char* end, std::vector<double>& values) {
  reader_->read(begin, end, values);
}

void NumberTextBlocks::finish() { reader_->finish(); }

std::optional<double> parseWholeNumber(const char* begin, const char* end) {
  // strtod would skip leading whitespace; " 1" is not a number as written.
  if (begin == end || isSeparator(*begin)) {
    return std::nullopt;
  }
  double value = 0;
  if (scanNumber(begin, end, value) != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> parseNumberArgument(const char* argument) {
  assert(argument != nullptr);
  return parseWholeNumber(argument, argument + std::char_traits<char>::length(argument));
}

std::size_t lastLineEnd(std::string_view bytes) {
  for (std::size_t at = bytes.size(); at-- > 0;) {
    if (bytes[at] == '\n' || (bytes[at] == '\r' && at + 1 < bytes.size())) {
      return at + 1;
    }
  }
  return 0;
}

bool inRange(double value, NumberRange range) {
  // NaN fails both comparisons, so it is refused as a variate.
  return range == NumberRange::Any || (value >= 0.0 && value <= 1.0);
}

std::string_view rangeText(NumberRange range) {
  return range == NumberRange::Any ? "a number" : "a variate in [0, 1]";
}

}  // namespace lotpick::cli
