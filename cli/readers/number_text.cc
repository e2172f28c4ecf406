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

// Where the token that starts at `begin` ends: at the next separator, comment or `end`.
const char* tokenEnd(const char* begin, const char* end) {
  const char* stop = begin;
  while (stop != end && !isSeparator(*stop) && *stop != '#') {
    ++stop;
  }
  return stop;
}

// How much of a token a message shows.
constexpr std::size_t kShownChars = 40;

// The token that starts at `begin`, shortened for a message.
std::string tokenAt(const char* begin, const char* end) {
  const auto length = static_cast<std::size_t>(tokenEnd(begin, end) - begin);
  return shownBytes({begin, std::min(length, kShownChars)});
}

}  // namespace

// Reads a list one byte class at a time, a block after another; every refusal names the line.
// A block may end anywhere: the reader stops before a token, a CR or a comma that the block's
// last byte may leave unfinished, and the caller hands those bytes back at the start of the next
// block. Nothing of a block is kept past it but the line count, what the table and decimal-comma
// rules remember of earlier lines, and the first number of the line being read (a number's text
// is at most kMaxNumberBytes).
class ListReader {
 public:
  ListReader(const std::string& sourceName, NumberRange range)
      : sourceName_(sourceName), range_(range) {}

  // One pass over [begin, end), *end a NUL byte: the only allocations are the values' and, at a
  // block's end, the copy of the line's first number. Returns the count of bytes read; the rest
  // (at most kMaxNumberBytes bytes) must start the next block. `last`: no bytes follow.
  std::size_t read(const char* begin, const char* end, std::vector<double>& values, bool last) {
    assert(*end == '\0');
    p_ = begin;
    blockBegin_ = begin;
    end_ = end;
    last_ = last;
    if (firstBlock_) {
      // A block shorter than the byte order mark that could be its start waits for more bytes.
      const std::string_view first(p_, end_);
      if (!last_ && first.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(first)) {
        return 0;
      }
      firstBlock_ = false;
      if (first.starts_with(kByteOrderMark)) {
        p_ += kByteOrderMark.size();
      }
    }
    if (pending_ != Pending::None) {
      lookAhead();
      return stopAt(end_);
    }
    if (inComment_) {
      skipComment();
    }
    while (p_ != end_) {
      const char c = *p_;
      if (c == '\n' || (c == '\r' && p_[1] != '\n')) {
        // LF, CR LF (its CR is a space) and a lone CR each end a line. p_[1] is readable: at
        // worst it is the block's terminating NUL, and a CR there may be the first half of a CR LF.
        if (c == '\r' && p_ + 1 == end_ && !last_) {
          return stopAt(p_);
        }
        endLine();
        ++p_;
      } else if (c == ',') {
        if (p_ + 1 == end_ && !last_) {
          return stopAt(p_);  // the byte after the comma decides commaBetweenDigits_
        }
        if (!numberBefore_) {
          refuseEmptyField();
        }
        numberBefore_ = false;
        commaOpen_ = true;
        commaOnLine_ = true;
        // The byte before is the number's last; p_[1] is readable, the NUL at worst.
        commaBetweenDigits_ = isDigit(p_ == blockBegin_ ? byteBefore_ : p_[-1]) && isDigit(p_[1]);
        ++p_;
      } else if (isSpace(c)) {
        tabOnLine_ |= c == '\t';
        ++p_;
      } else if (c == '#') {
        skipComment();
      } else if (c == '\0') {
        if (!refuseNul()) {
          return stopAt(p_);
        }
      } else if (!number(values)) {
        if (pending_ == Pending::None && end_ - p_ > static_cast<std::ptrdiff_t>(kMaxNumberBytes)) {
          refuseLong();
        }
        return stopAt(p_);
      }
    }
    return stopAt(end_);
  }

  // The text has ended: its last line, if no line end closed it, is closed here.
  void finish() {
    assert(pending_ == Pending::None);
    if (commaOpen_) {
      refuseEmptyField();
    }
    endValues();
  }

 private:
  // A refusal whose message depends on the rest of its line (up to a comment), read first.
  enum class Pending { None, Table, Header };

  // The block is read up to `at`: what the next block needs of it is kept.
  std::size_t stopAt(const char* at) {
    if (at != blockBegin_) {
      byteBefore_ = at[-1];
    }
    if (valuesOnLine_ != 0 && first_.data() != firstText_.data()) {
      firstText_.assign(first_);
      first_ = firstText_;
    }
    return static_cast<std::size_t>(at - blockBegin_);
  }

  void skipComment() {
    while (p_ != end_ && !isLineEnd(*p_)) {
      ++p_;
    }
    inComment_ = p_ == end_;
  }

  // Reads the number at p_ into `values`. False when the block ends before the number's token
  // does (the next block continues it) or a pending refusal reads on to the block's end.
  bool number(std::vector<double>& values) {
    double value = 0;
    const char* stop = scanNumber(p_, end_, value);
    if (stop == end_ && !last_) {
      return false;
    }
    if (stop - p_ > static_cast<std::ptrdiff_t>(kMaxNumberBytes)) {
      refuseLong();
    }
    // A number must end at a separator, a comment or the end of the text: "1.5x" and "0x" are
    // refused whole instead of being read as 1.5 and 0. An embedded NUL byte is refused too.
    if (stop == p_ || (stop != end_ && !isSeparator(*stop) && *stop != '#')) {
      return refuseToken();
    }
    if (!inRange(value, range_)) {
      refuse("'" + tokenAt(p_, end_) + "' is not " + std::string(rangeText(range_)));
    }
    noteSeparator(stop);
    if (valuesOnLine_ == 0) {
      first_ = std::string_view(p_, static_cast<std::size_t>(stop - p_));
      firstHasPoint_ = pointLine_ == 0 && first_.find('.') != std::string_view::npos;
    }
    p_ = stop;
    numberBefore_ = true;
    commaOpen_ = false;
    if (++valuesOnLine_ == 2 && !noteLineOfSeveral()) {
      return false;
    }
    values.push_back(value);
    return true;
  }

  // The token at p_ is no number, or is one that the next bytes may still continue.
  bool refuseToken() {
    const char* const stop = tokenEnd(p_, end_);
    if (stop == end_ && !last_) {
      return false;  // "nan(" may be the start of "nan(1)"
    }
    if (stop - p_ > static_cast<std::ptrdiff_t>(kMaxNumberBytes)) {
      refuseLong();
    }
    pendingMessage_ = "'" + tokenAt(p_, end_) +
                      "' is not a number (expected decimal or hex floats, inf "
                      "or nan, separated by spaces, commas or newlines)";
    if (line_ != 1) {
      refuse(pendingMessage_);
    }
    pending_ = Pending::Header;
    return lookAhead();
  }

  // Reads the rest of the line up to its end, a comment or a NUL byte (binary data, which may
  // never end a line), noting its tabs and commas, and raises the pending refusal there or at the
  // text's end; returns false (with p_ at the block's end) when the block ends first.
  bool lookAhead() {
    while (p_ != end_ && !isLineEnd(*p_) && *p_ != '#' && *p_ != '\0') {
      commaOnLine_ |= *p_ == ',';
      tabOnLine_ |= *p_ == '\t';
      ++p_;
    }
    if (p_ == end_ && !last_) {
      return false;
    }
    if (pending_ == Pending::Header) {
      // Words on a first line of comma-separated fields are most likely a CSV file's header.
      refuse(pendingMessage_ + (commaOnLine_ ? headerHint() : ""));
    }
    // A line of the table whose values are separated by tabs and no comma: a tab-separated table.
    throw InputError(pendingMessage_ + (tabOnLine_ && !commaOnLine_ ? " and --delimiter tab" : "") +
                     (pairLine_ == firstLineOfSeveral_ ? decimalCommaHint() : ""));
  }

  // A token that starts with a NUL byte is no number, however it goes on (the bytes of /dev/zero
  // never end it): refused once its shown part is in the block. False: the next bytes may add to
  // that part.
  bool refuseNul() {
    if (!last_ && tokenEnd(p_, end_) == end_ &&
        end_ - p_ < static_cast<std::ptrdiff_t>(kShownChars)) {
      return false;
    }
    refuse("'" + tokenAt(p_, end_) +
           "' is not a number: it starts with a NUL byte; is this binary data rather than text?");
  }

  [[noreturn]] void refuseLong() {
    const std::string_view token(p_, static_cast<std::size_t>(tokenEnd(p_, end_) - p_));
    refuse(
        "'" + tokenAt(p_, end_) + "...' is longer than any number: a number takes at most " +
        std::to_string(kMaxNumberBytes) + " bytes" +
        (token.find('\0') != std::string_view::npos ? "; it holds NUL bytes: binary data?" : ""));
  }

  // A number in a text of decimal commas ("0,5 1,5") is read as two, so the text would give other
  // numbers than it means, and give no sign of it. Such text separates its numbers by spaces or
  // line ends and writes a comma between two digits inside each: a line whose numbers are
  // separated by commas in one place and by blanks alone in another is refused here, and a line
  // of two numbers joined by a comma between digits is noted, to be judged at its end.
  void noteSeparator(const char* stop) {
    if (valuesOnLine_ == 0) {
      return;
    }
    (commaOpen_ ? commaSeparates_ : blankSeparates_) = true;
    if (commaSeparates_ && blankSeparates_) {
      refuse("commas and spaces both separate the numbers of this line" + decimalCommaHint());
    }
    if (valuesOnLine_ == 1) {
      notePair(stop);
    }
  }

  // At the second number of a line, [p_, stop): are the two joined by a comma between digits,
  // and written as a decimal is, its whole part 0 or its fraction led by a 0 ("0,5", "-0,25",
  // "1,05"), or as two runs of digits ("2,5")? Judged here, while the number's bytes are at hand;
  // the pair's text is kept only for those, which the line's end judges if no third number
  // follows.
  void notePair(const char* stop) {
    pairJoinedTight_ = commaOpen_ && commaBetweenDigits_;
    pairIsDecimal_ = false;
    pairIsDigits_ = false;
    if (!pairJoinedTight_) {
      return;
    }
    // A comma between digits: the first number ends right before it, the second starts right
    // after it. p_[1] is readable.
    const std::string_view whole = first_;
    const std::string_view fraction(p_, static_cast<std::size_t>(stop - p_));
    pairIsDecimal_ =
        whole == "0" || whole == "-0" || whole == "+0" || (p_[0] == '0' && isDigit(p_[1]));
    const std::string_view unsignedWhole =
        whole.starts_with('-') || whole.starts_with('+') ? whole.substr(1) : whole;
    pairIsDigits_ = allDigits(unsignedWhole) && allDigits(fraction);
    if (pairIsDecimal_ || pairIsDigits_) {
      pairText_ = tokenAt(first_.data(), first_.data() + first_.size()) + "," + tokenAt(p_, end_);
    }
  }

  static bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
  }

  // At a line's end: a line of two numbers joined by a comma between digits is one number with a
  // decimal comma when it is written as a decimal is; other pairs ("1,2") stay the plain lists
  // they always were, unless the list writes its other numbers with a decimal point: then a pair
  // of digit runs ("2,5") is one of them written with a comma, whichever comes first. Touches no
  // byte of the text: the last block may be gone at the text's end.
  void endValues() {
    if (valuesOnLine_ == 1 && firstHasPoint_ && pointLine_ == 0) {
      pointLine_ = line_;
      if (digitPairLine_ != 0) {
        refuseDigitPair(digitPairLine_);
      }
    }
    if (valuesOnLine_ != 2 || !pairJoinedTight_) {
      return;
    }
    if (pairLine_ == 0) {
      pairLine_ = line_;
    }
    if (pairIsDecimal_) {
      refuse("'" + pairText_ + "' is read as two numbers" + decimalCommaHint());
    }
    if (pairIsDigits_) {
      // At most one line holds several numbers (a second makes a table): this is the one.
      digitPairLine_ = line_;
      if (pointLine_ != 0) {
        refuseDigitPair(line_);
      }
    }
  }

  [[noreturn]] void refuseDigitPair(std::size_t line) {
    throw InputError(sourceName_ + ":" + std::to_string(line) + ": '" + pairText_ +
                     "' is read as two numbers, where line " + std::to_string(pointLine_) +
                     " writes a number with a decimal point" + decimalCommaHint());
  }

  static std::string decimalCommaHint() {
    return "; decimal commas? the text form separates numbers with spaces, commas or newlines; "
           "use a CSV with --field and -d ';'";
  }

  void endLine() {
    if (commaOpen_) {
      refuseEmptyField();
    }
    // The common line, one number without a point (or after the first line with one), has
    // nothing to judge: endValues() is not called for it.
    if (valuesOnLine_ >= 2 || firstHasPoint_) {
      endValues();
    }
    ++line_;
    valuesOnLine_ = 0;
    numberBefore_ = false;
    commaSeparates_ = false;
    blankSeparates_ = false;
    commaOnLine_ = false;
    tabOnLine_ = false;
    firstHasPoint_ = false;
  }

  // A list is one line of values, or one value a line; a second line of several values makes a
  // table, whose columns mean different things: read whole, it would give a silently wrong w.
  // False when the refusal reads on to the block's end for the rest of the line.
  bool noteLineOfSeveral() {
    if (firstLineOfSeveral_ == 0) {
      firstLineOfSeveral_ = line_;
      return true;
    }
    pendingMessage_ = sourceName_ + ": lines " + std::to_string(firstLineOfSeveral_) + " and " +
                      std::to_string(line_) +
                      " hold several values each: this is a table, not a list of numbers; read "
                      "one of its fields with --field NAME (or --field N for a file without a "
                      "header)";
    pending_ = Pending::Table;
    return lookAhead();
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

  // The block being read; p_ never passes a token that the block may end inside.
  const char* p_ = nullptr;
  const char* blockBegin_ = nullptr;
  const char* end_ = nullptr;
  bool last_ = false;
  // Carried from one block to the next.
  bool firstBlock_ = true;
  bool inComment_ = false;  // the last block ended inside a comment
  char byteBefore_ = '\0';  // the byte before the block
  Pending pending_ = Pending::None;
  std::string pendingMessage_;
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
  bool commaOnLine_ = false;            // this line, outside its comment, holds a comma
  bool tabOnLine_ = false;              // and a tab
  bool pairJoinedTight_ = false;        // this line's first two numbers: joined by such a comma
  bool pairIsDecimal_ = false;          // and written as a decimal is
  bool pairIsDigits_ = false;           // or as two runs of digits
  std::string pairText_;                // the pair's text, for the message
  std::string_view first_;              // this line's first number: in the block, or firstText_
  std::string firstText_;               // its copy when the block ends after it
  bool firstHasPoint_ = false;          // it holds a decimal point (looked for until pointLine_)
  std::size_t pairLine_ = 0;            // the first line of two numbers so joined; 0: none
  std::size_t digitPairLine_ = 0;       // the line of two digit runs so joined; 0: none
  std::size_t pointLine_ = 0;  // the first line of a single number with a decimal point; 0: none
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
  reader.read(text.c_str(), text.c_str() + text.size(), values, true);
  reader.finish();
  return values;
}

NumberTextBlocks::NumberTextBlocks(const std::string& sourceName, NumberRange range)
    : reader_(std::make_unique<ListReader>(sourceName, range)) {}

NumberTextBlocks::~NumberTextBlocks() = default;

std::size_t NumberTextBlocks::read(const char* begin, const char* end,
                                   std::vector<double>& values) {
  return reader_->read(begin, end, values, false);
}

void NumberTextBlocks::finish(const char* begin, const char* end, std::vector<double>& values) {
  reader_->read(begin, end, values, true);
  reader_->finish();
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
