#include "cli/number_text.h"

#include "cli/input_error.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace lotpick::cli {
namespace {

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ',';
}

// The token that starts at `begin`, as far as the next separator, shortened for a message.
std::string_view tokenAt(const char* begin, const char* end) {
  constexpr std::size_t kShownChars = 40;
  const char* stop = begin;
  while (stop != end && !isSeparator(*stop) && *stop != '#' && *stop != '\0') {
    ++stop;
  }
  if (stop == begin) {
    ++stop;  // a lone NUL or other odd byte: show that byte
  }
  return {begin, std::min(static_cast<std::size_t>(stop - begin), kShownChars)};
}

[[noreturn]] void refuse(const std::string& sourceName, std::size_t line, std::string_view token) {
  throw InputError(sourceName + ":" + std::to_string(line) + ": '" + std::string(token) +
                   "' is not a number (expected decimal or hex floats, inf or nan, separated by "
                   "spaces, commas or newlines)");
}

}  // namespace

std::vector<double> parseNumberText(const std::string& text, const std::string& sourceName) {
  std::vector<double> values;
  const char* p = text.c_str();
  const char* const end = p + text.size();
  std::size_t line = 1;
  // One pass, strtod on each token in place: the only allocation is the growth of `values`.
  // strtod reads in the "C" locale, which the command never changes, so '.' is the decimal point.
  while (p != end) {
    const char c = *p;
    if (c == '\n') {
      ++line;
      ++p;
    } else if (isSeparator(c)) {
      ++p;
    } else if (c == '#') {
      while (p != end && *p != '\n') {
        ++p;
      }
    } else {
      char* stop = nullptr;
      const double value = std::strtod(p, &stop);
      // A number must end at a separator, a comment or the end of the text: "1.5x" and "0x" are
      // refused whole instead of being read as 1.5 and 0. An embedded NUL byte is refused too.
      const bool atEnd = stop == end;
      if (stop == p || (!atEnd && !isSeparator(*stop) && *stop != '#')) {
        refuse(sourceName, line, tokenAt(p, end));
      }
      values.push_back(value);
      p = stop;
    }
  }
  return values;
}

std::optional<double> parseNumberArgument(const char* argument) {
  assert(argument != nullptr);
  // strtod would skip leading whitespace; an argument " 1" is not a number as typed.
  if (*argument == '\0' || isSeparator(*argument)) {
    return std::nullopt;
  }
  char* stop = nullptr;
  const double value = std::strtod(argument, &stop);
  if (*stop != '\0') {
    return std::nullopt;
  }
  return value;
}

}  // namespace lotpick::cli
