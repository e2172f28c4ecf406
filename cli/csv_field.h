// Reading one field of a CSV file (RFC 4180) as the weights: one element per data record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lotpick::cli {

// Which field to read: by the name in the header (the first record), or by its number from 1 for
// a file without a header. A selector made of digits alone is a number.
struct FieldSelector {
  std::string name;        // empty when the field is chosen by number
  std::size_t number = 0;  // from 1; 0 when the field is chosen by name

  // Raises a UsageError for an empty text and for the number 0.
  static FieldSelector parse(const std::string& text);
  [[nodiscard]] bool hasHeader() const { return number == 0; }
};

struct CsvField {
  std::vector<double> values;  // values[e - 1] is the field of data record e
  // With the records kept: the header as written (empty without a header) and each data record
  // as written, without its line end. They point into the bytes that were read.
  std::string_view header;
  std::vector<std::string_view> records;
};

// The selected field of every data record of `bytes`, each read as a number exactly as the text
// reader reads one. A UTF-8 byte order mark at the start is skipped; lines may end in LF or
// CR LF; quoted fields may hold commas, quotes written twice and line ends. Nothing is skipped or
// invented: an empty or missing field, one that is not a number, an empty line, malformed quoting
// and a header without the named field raise an InputError naming `sourceName`, the line and
// the field.
CsvField readCsvField(std::string_view bytes, const std::string& sourceName,
                      const FieldSelector& field, bool keepRecords);

}  // namespace lotpick::cli
