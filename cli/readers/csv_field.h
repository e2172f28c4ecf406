// Reading one field of a CSV file (RFC 4180) as the weights: one element per data record.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lotpick::cli {

// Which field to read: by the name in the header (the first record), or by its number from 1 for
// a file without a header. A selector made of digits alone is a number; "name:" before a text
// makes it a name whatever it is ("name:2019" is the header field named 2019).
struct FieldSelector {
  static constexpr std::string_view kNamePrefix = "name:";
  static constexpr std::size_t kMaxFieldNumber = std::size_t{1} << 30;

  std::string name;        // empty when the field is chosen by number
  std::size_t number = 0;  // from 1; 0 when the field is chosen by name

  // Raises a UsageError for an empty text, for the number 0 and for numbers past kMaxFieldNumber.
  static FieldSelector parse(const std::string& text);
  [[nodiscard]] bool hasHeader() const { return number == 0; }
};

// The longest record that a CSV file may hold, its line ends included: a record in progress is
// held whole until it ends (with --print records, it is printed as written), so this bounds what
// a reader holds of a file whose record never ends, such as a file of NUL bytes.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

struct CsvField {
  std::vector<double> values;  // values[e - 1] is the field of data record e
  // With the records kept: the header as written (empty without a header) and each data record
  // as written, without its line end. They point into the bytes that were read.
  std::string_view header;
  std::vector<std::string_view> records;
};

// The selected field of every data record of `bytes`, each read as a number exactly as the text
// reader reads one. Fields are separated by `delimiter` (a comma, a tab, ...). A UTF-8 byte order
// mark at the start is skipped; lines may end in LF, CR LF or a lone CR; quoted fields may hold
// the delimiter, quotes written twice and line ends. Every data record must have as many fields
// as the header (without a header, as the first record). Nothing is skipped or invented: a record
// of another shape or longer than kMaxRecordBytes, an empty or missing field, one that is not a
// number, an empty line, malformed quoting and a header without the named field raise an
// InputError naming `sourceName`, the line and the field.
CsvField readCsvField(std::string_view bytes, const std::string& sourceName,
                      const FieldSelector& field, bool keepRecords, char delimiter = ',');

class FieldCollector;

// The same reading a block of the file at a time, as it arrives, for a caller that draws while it
// reads: the values and records of all blocks together, and the refusals, are readCsvField's on
// the whole file. Blocks may end anywhere; the reader keeps the bytes of the line and the record
// in progress until they end.
class CsvFieldBlocks {
 public:
  // `sourceName` and `field` must outlive the reader.
  CsvFieldBlocks(const std::string& sourceName, const FieldSelector& field, bool keepRecords,
                 char delimiter = ',');
  ~CsvFieldBlocks();
  CsvFieldBlocks(const CsvFieldBlocks&) = delete;
  CsvFieldBlocks& operator=(const CsvFieldBlocks&) = delete;

  // Reads the file's next bytes: the values and the records of the data records that ended in
  // them (the header, once read, stays in `header`). The records point into the reader's bytes,
  // valid until the next call.
  CsvField& read(std::string_view block);
  // The file has ended: the records that the end of the file closes.
  CsvField& finish();

 private:
  CsvField& forget();

  std::unique_ptr<FieldCollector> collector_;
  std::string window_;  // the bytes of the line and the record in progress, then the block
};

}  // namespace lotpick::cli
