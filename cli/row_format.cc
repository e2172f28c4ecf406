/*
 * Builds the whole output in one string: formatRows lays out the rows, appendRow puts separators
 * between values, and appendNumber writes each value.
 */
#include "cli/row_format.h"

#include <charconv>
#include <cmath>

namespace lotpick::cli {
namespace {

void appendNumber(std::string& out, double value) {
  // Shortest round-trip form: 4.0 prints "4". JSON has no inf or nan, so those print as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // A double's shortest form takes at most 24 characters, as in -2.2250738585072014e-308, so
  // to_chars cannot run out of room.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendRow(std::string& out, const std::vector<double>& row, const char* separator) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i != 0u) {
      out += separator;
    }
    appendNumber(out, row[i]);
  }
}

}  // namespace

std::string formatRows(const std::vector<std::vector<double>>& rows, Format format) {
  std::string out;
  if (format == Format::Text) {
    for (const auto& row : rows) {
      appendRow(out, row, " ");
      out += '\n';
    }
    return out;
  }
  // No rows give "[]"; the rows {1, 2} and {} give "[[1,2],[]]", each with a newline after it.
  out += '[';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0u) {
      out += ',';
    }
    out += '[';
    appendRow(out, rows[i], ",");
    out += ']';
  }
  out += "]\n";
  return out;
}

}  // namespace lotpick::cli
