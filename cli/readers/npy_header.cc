/*
 * Turns the header text of a .npy file into an NpyHeader by recursive descent, in one pass and
 * without building a general dict. One cursor, `pos_`, is shared by the parsing methods: each
 * starts at it and leaves it just past what it took, while `parse` skips the spaces between
 * tokens. The first mismatch throws, so a caller gets a complete header or none.
 */
#include "cli/readers/npy_header.h"

#include "cli/readers/input_error.h"

#include <charconv>

namespace lotpick::cli {
namespace {

// A small reader of the dict literal, over the header text. Every failure names the byte.
class HeaderParser {
 public:
  HeaderParser(std::string_view text, std::size_t offset, const std::string& sourceName)
      : text_(text), offset_(offset), sourceName_(sourceName) {}

  NpyHeader parse() {
    NpyHeader header;
    bool seenDescr = false, seenOrder = false, seenShape = false;
    expect('{');
    // Testing for '}' again after each comma is what admits a trailing comma, as in "{'shape':
    // (3,), }". An empty dict also gets through here and is refused below for its lacking keys.
    while (skipSpaces(), peek() != '}') {
      const std::size_t keyAt = pos_;
      const std::string key = quoted();
      skipSpaces();
      expect(':');
      skipSpaces();
      // A key seen before fails its own test and falls to the last branch, so a repeat is refused
      // instead of overwriting the first value.
      if (key == "descr" && !seenDescr) {
        header.descr = quoted();
        seenDescr = true;
      } else if (key == "fortran_order" && !seenOrder) {
        header.fortranOrder = boolean();
        seenOrder = true;
      } else if (key == "shape" && !seenShape) {
        header.shape = tuple();
        seenShape = true;
      } else {
        fail(keyAt, "unexpected or repeated key '" + key +
                        "' (expected 'descr', 'fortran_order' and 'shape' once each)");
      }
      skipSpaces();
      if (peek() != ',') {
        break;
      }
      ++pos_;
    }
    skipSpaces();
    expect('}');
    if (!seenDescr || !seenOrder || !seenShape) {
      fail(pos_, "the header lacks one of the keys 'descr', 'fortran_order', 'shape'");
    }
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\0')) {
      ++pos_;
    }
    // The size is compared first, so `text_[pos_]` is not read when the text has run out; it also
    // makes the newline the very last byte.
    if (pos_ + 1 != text_.size() || text_[pos_] != '\n') {
      fail(pos_, "expected the header to end with spaces and a newline");
    }
    return header;
  }

 private:
  // The end of the text reads as '\0', which matches no token, so truncated input ends in a
  // failure.
  [[nodiscard]] char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  void skipSpaces() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }

  void expect(char c) {
    if (peek() != c) {
      fail(pos_, std::string("expected '") + c + "'");
    }
    ++pos_;
  }

  std::string quoted() {
    const char quote = peek();
    if (quote != '\'' && quote != '"') {
      fail(pos_, "expected a quoted string");
    }
    const std::size_t close = text_.find(quote, pos_ + 1);
    if (close == std::string_view::npos) {
      fail(pos_, "unterminated string");
    }
    std::string value(text_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
    return value;
  }

  bool boolean() {
    if (text_.substr(pos_, 4) == "True") {
      pos_ += 4;
      return true;
    }
    if (text_.substr(pos_, 5) == "False") {
      pos_ += 5;
      return false;
    }
    fail(pos_, "expected True or False");
  }

  // (), (n,), (a, b), ... with an optional trailing comma.
  std::vector<std::uint64_t> tuple() {
    std::vector<std::uint64_t> values;
    expect('(');
    while (skipSpaces(), peek() != ')') {
      std::uint64_t value = 0;
      const char* first = text_.data() + pos_;
      // `from_chars` takes neither a sign nor leading spaces, and reports a number past 64 bits as
      // an error instead of wrapping it.
      const auto [stop, ec] = std::from_chars(first, text_.data() + text_.size(), value);
      if (ec != std::errc() || stop == first) {
        fail(pos_, "expected a dimension (a whole number)");
      }
      pos_ += static_cast<std::size_t>(stop - first);
      values.push_back(value);
      skipSpaces();
      if (peek() != ',') {
        break;
      }
      ++pos_;
    }
    expect(')');
    return values;
  }

  // Positions are relative to the text: with `offset_` 10, a fault at position 4 is reported as
  // byte 14.
  [[noreturn]] void fail(std::size_t at, const std::string& what) const {
    throw InputError(sourceName_ + ": byte " + std::to_string(offset_ + at) +
                     ": bad .npy header: " + what);
  }

  std::string_view text_;
  std::size_t offset_;
  const std::string& sourceName_;
  std::size_t pos_ = 0;
};

}  // namespace

NpyHeader parseNpyHeader(std::string_view text, std::size_t offset, const std::string& sourceName) {
  return HeaderParser(text, offset, sourceName).parse();
}

}  // namespace lotpick::cli
