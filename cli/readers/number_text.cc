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

// Reads a list one byte class at a time; every refusal names the line.
class ListReader {
 public:
  ListReader(const std::string& text, const std::string& sourceName, NumberRange range)
      : p_(text.c_str()), end_(p_ + text.size()), sourceName_(sourceName), range_(range) {
    if (text.starts_with(kByteOrderMark)) {
      p_ += kByteOrderMark.size();
      begin_ = p_;
      lineStart_ = p_;
    }
  }

  // One pass: the only allocation is the result. A list one number a line needs a value per
  // line; reserving that at once saves the copies and fresh pages of each doubling.
  std::vector<double> read() {
    std::vector<double> values;
    const auto lines = static_cast<std::size_t>(std::count(p_, end_, '\n')) + 1;
    // (A value takes a byte and a separator at least: blank lines reserve no more than that.)
    values.reserve(std::min(lines, static_cast<std::size_t>(end_ - p_) / 2 + 1));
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
    if (commaOpen_) {
      refuseEmptyField();
    }
    endValues();
    return values;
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
      pairJoinedTight_ = commaOpen_ && commaBetweenDigits_;
    }
  }

  // At a line's end: a line of two numbers joined by a comma between digits is one number with a
  // decimal comma when it is written as a decimal is, its whole part 0 or its fraction led by a
  // 0 ("0,5", "-0,25", "1,05"); other pairs ("1,2") stay the plain lists they always were.
  void endValues() {
    if (valuesOnLine_ != 2 || !pairJoinedTight_) {
      return;
    }
    if (pairLine_ == 0) {
      pairLine_ = line_;
    }
    const char* const comma = std::find(firstOnLine_, end_, ',');
    const std::string_view whole(firstOnLine_, static_cast<std::size_t>(comma - firstOnLine_));
    // comma[2] is readable: comma[1] is a digit, so not the terminating NUL.
    if (whole == "0" || whole == "-0" || whole == "+0" || (comma[1] == '0' && isDigit(comma[2]))) {
      refuse("'" + tokenAt(firstOnLine_, end_) + "," + tokenAt(comma + 1, end_) +
             "' is read as two numbers" + decimalCommaHint());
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

  const char* p_;
  const char* begin_ = p_;      // the first line, after a byte order mark
  const char* lineStart_ = p_;  // the line being read
  const char* const end_;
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
  const char* firstOnLine_ = p_;        // this line's first number
  std::size_t pairLine_ = 0;            // the first line of two numbers so joined; 0: none
};

}  // namespace

std::vector<double> parseNumberText(const std::string& text, const std::string& sourceName,
                                    NumberRange range) {
  return ListReader(text, sourceName, range).read();
}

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

bool inRange(double value, NumberRange range) {
  // NaN fails both comparisons, so it is refused as a variate.
  return range == NumberRange::Any || (value >= 0.0 && value <= 1.0);
}

std::string_view rangeText(NumberRange range) {
  return range == NumberRange::Any ? "a number" : "a variate in [0, 1]";
}

}  // namespace lotpick::cli
