#include "cli/readers/csv_field.h"

#include "cli/readers/input_error.h"
#include "cli/readers/number_text.h"
#include "cli/readers/shown_text.h"

#include <csv.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <memory>
#include <optional>
#include <utility>

namespace lotpick::cli {
namespace {

// LF, CR LF and a lone CR each end a line, and so a record outside quotes: libcsv ends the record
// at the CR of a CR LF and passes over the LF, as over any empty row. Those are libcsv's own
// record ends, which it tests inline: no function is set for them.
//
// Spaces and tabs around an unquoted field are not part of it, but the delimiter is never a
// space: spaces and tabs are libcsv's own field spaces, tested inline too, but beside a tab or a
// space delimiter, where the other one alone is a space.
int isFieldSpace(unsigned char c) { return c == ' ' || c == '\t' ? 1 : 0; }
int isSpaceBesideTabs(unsigned char c) { return c == ' ' ? 1 : 0; }
int isTabBesideSpaces(unsigned char c) { return c == '\t' ? 1 : 0; }

bool isBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return isFieldSpace(static_cast<unsigned char>(c)) != 0; });
}

// Where the line that starts at `at` ends, after its line end: LF, CR LF or a lone CR.
std::size_t lineEndAfter(std::string_view bytes, std::size_t at) {
  // A plain scan: find_first_of looks each byte up in the set with a call of its own.
  const auto found = std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(),
                                  [](char c) { return c == '\n' || c == '\r'; });
  if (found == bytes.end()) {
    return bytes.size();
  }
  const auto end = static_cast<std::size_t>(found - bytes.begin());
  return bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? end + 2 : end + 1;
}

// How the line that ends at `lineEnd` (just past its line end) ends, for a message about a header
// that may have been cut at an unexpected kind of line end.
const char* lineEndName(std::string_view bytes, std::size_t lineEnd) {
  if (lineEnd == 0 || (bytes[lineEnd - 1] != '\n' && bytes[lineEnd - 1] != '\r')) {
    return "the last line, with no line end";
  }
  if (bytes[lineEnd - 1] == '\r') {
    return "ended by CR";
  }
  return lineEnd >= 2 && bytes[lineEnd - 2] == '\r' ? "ended by CR LF" : "ended by LF";
}

// A header's names, at most this many, are listed in a message: a file whose lines were never
// cut would otherwise put every field of the file on one line.
constexpr std::size_t kNamesShown = 12;

std::string_view withoutLineEnd(std::string_view record) {
  while (!record.empty() && (record.back() == '\n' || record.back() == '\r')) {
    record.remove_suffix(1);
  }
  return record;
}

}  // namespace

// The callbacks of libcsv, which is C: nothing may be thrown through it, so the first failure is
// kept and raised once the parser has returned.
//
// It reads a window of the file's bytes: the whole file, or a block of whole lines after the
// bytes of the record in progress. Offsets (lineEnd_, recordStart_, parsedTo_) are into the
// window; a caller that drops the window's first bytes moves them with dropped().
class FieldCollector {
 public:
  FieldCollector(const std::string& sourceName, const FieldSelector& field, char delimiter,
                 bool keepRecords)
      : sourceName_(sourceName),
        field_(field),
        delimiter_(delimiter),
        keepRecords_(keepRecords),
        inHeader_(field.hasHeader()),
        selected_(field.hasHeader() ? 0 : field.number - 1) {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
      throw InputError(sourceName_ + ": no memory for the CSV parser");
    }
    csv_set_delim(&parser_, static_cast<unsigned char>(delimiter_));
    // A function called for every byte costs a sixth of the reading: only where needed.
    if (delimiter_ == '\t' || delimiter_ == ' ') {
      csv_set_space_func(&parser_, delimiter_ == '\t' ? isSpaceBesideTabs : isTabBesideSpaces);
    }
  }
  ~FieldCollector() { csv_free(&parser_); }
  FieldCollector(const FieldCollector&) = delete;
  FieldCollector& operator=(const FieldCollector&) = delete;

  // Reads the lines of `window` past what was read of it, up to `end`: a line end, or the
  // window's end when no more bytes follow. Raises the first failure.
  void read(std::string_view window, std::size_t end) {
    bytes_ = window;
    // The file's first bytes decide it once: when there are enough of them, or a line to read (a
    // mark after a dropped first one is text).
    if (!markChecked_ && (bytes_.size() >= kByteOrderMark.size() || end > 0)) {
      markChecked_ = true;
      if (bytes_.starts_with(kByteOrderMark)) {
        parsedTo_ = kByteOrderMark.size();
        recordStart_ = parsedTo_;
      }
    }
    // Fed a line at a time, so that each field and record is known to end on the line being fed.
    while (parsedTo_ < end && failure_.empty()) {
      lineEnd_ = lineEndAfter(bytes_.substr(0, end), parsedTo_);
      const std::string_view line = bytes_.substr(parsedTo_, lineEnd_ - parsedTo_);
      if (lineEnd_ - recordStart_ > kMaxRecordBytes) {
        failLongRecord();
      } else if (recordStart_ == parsedTo_ && isBlank(withoutLineEnd(line))) {
        // libcsv passes over a blank line; here it is refused, since it has no field to read.
        failEmptyLine();
      } else if (csv_parse(&parser_, line.data(), line.size(), fieldCallback, recordCallback,
                           this) != line.size()) {
        failParse(parser_);
      }
      parsedTo_ = lineEnd_;
      ++line_;
    }
    throwIfFailed();
  }

  // The file ended after the window read last.
  void finish() {
    --line_;  // a record that runs to the end of the file ends on the last line
    lineEnd_ = bytes_.size();
    if (csv_fini(&parser_, fieldCallback, recordCallback, this) != 0) {
      failParse(parser_);
    }
    if (failure_.empty() && inHeader_) {
      fail(sourceName_ + ": no header: the file is empty");
    }
    throwIfFailed();
  }

  // The record in progress runs at least to `end` of the window (a block's reader holds it whole
  // until it ends): refused past kMaxRecordBytes, as read() refuses a whole line that takes it so
  // far.
  void checkRecordEnd(std::size_t end) {
    if (failure_.empty() && end - recordStart_ > kMaxRecordBytes) {
      failLongRecord();
    }
    throwIfFailed();
  }

  // What the window's first bytes can be dropped up to: the start of the record in progress.
  [[nodiscard]] std::size_t keptFrom() const { return recordStart_; }

  // The window's first `count` bytes were dropped.
  void dropped(std::size_t count) {
    assert(count <= recordStart_);
    recordStart_ -= count;
    parsedTo_ -= count;
    lineEnd_ -= count;
  }

  // The header and the records read so far, their views into the window (the header's into a
  // copy of its own when `ownHeader`).
  CsvField& result() { return result_; }
  void ownHeader() { ownHeader_ = true; }

 private:
  static void fieldCallback(void* text, std::size_t length, void* self) {
    static_cast<FieldCollector*>(self)->onField({static_cast<const char*>(text), length});
  }
  static void recordCallback(int /*terminator*/, void* self) {
    static_cast<FieldCollector*>(self)->onRecordEnd();
  }

  void onField(std::string_view text) {
    if (!failure_.empty()) {
      return;
    }
    const std::size_t index = fieldsInRecord_++;
    if (inHeader_) {
      if (text == field_.name) {
        if (nameFound_) {
          fail(here() + "the header names field '" + shownBytes(text) +
               "' twice; pick it by number in a copy without the header");
        }
        nameFound_ = true;
        selected_ = index;
      }
      if (index < kNamesShown) {
        headerNames_ += (index != 0 ? ", " : "") + shownBytes(text.substr(0, 40));
      }
      return;
    }
    if (index != selected_) {
      // A first line that holds the number given as a field is a header with a field so named.
      namedByTheNumber_ |=
          dataRecords_ == 0 && !field_.hasHeader() && text == std::to_string(field_.number);
      return;
    }
    // CSV_APPEND_NULL puts a NUL after the text, which the number reading needs.
    std::optional<double> value =
        text.empty() ? std::nullopt : parseWholeNumber(text.data(), text.data() + text.size());
    if (!value) {
      value = withDecimalComma(text);
    }
    if (!value) {
      // Raised at the record's end, after its shape is checked: a field shifted by a stray comma
      // says so rather than that it is no number.
      fieldFailure_ =
          (here() + fieldName() +
           (text.empty() ? std::string(" is empty")
                         : " is '" + shownBytes(text.substr(0, 40)) + "', not a number") +
           (text.empty() || dataRecords_ != 0 || field_.hasHeader() ? "" : nameHint(text)));
      return;
    }
    value_ = *value;
  }

  // Where commas do not separate the fields, a field such as "0,5" is a number written with a
  // decimal comma, as spreadsheets of such locales export it with ';' between fields: it is read
  // with the comma as the point. Only one comma between two digits is, in a field without a point.
  std::optional<double> withDecimalComma(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (delimiter_ == ',' || comma == std::string_view::npos || comma == 0 ||
        comma + 1 == text.size() || text.find_first_of(",.", comma + 1) != std::string_view::npos ||
        text.substr(0, comma).find('.') != std::string_view::npos || !isDigit(text[comma - 1]) ||
        !isDigit(text[comma + 1])) {
      return std::nullopt;
    }
    // The copy's terminating NUL is where the number reading stops at the latest.
    pointed_.assign(text);
    pointed_[comma] = '.';
    return parseWholeNumber(pointed_.data(), pointed_.data() + pointed_.size());
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  void onRecordEnd() {
    if (!failure_.empty()) {
      return;
    }
    const std::string_view record =
        withoutLineEnd(bytes_.substr(recordStart_, lineEnd_ - recordStart_));
    recordStart_ = lineEnd_;
    const std::size_t fields = std::exchange(fieldsInRecord_, 0);
    if (inHeader_) {
      inHeader_ = false;
      fieldsExpected_ = fields;
      if (!nameFound_) {
        fail(sourceName_ + ": the header (line " + std::to_string(line_) + ", " +
             lineEndName(bytes_, lineEnd_) + ") has no field '" + shownBytes(field_.name) +
             "'; its " + std::to_string(fields) + (fields == 1 ? " field is: " : " fields are: ") +
             headerNames_ + (fields > kNamesShown ? ", ..." : "") +
             (fields == 1 ? delimiterHint(record) : ""));
      }
      if (keepRecords_) {
        headerCopy_ = ownHeader_ ? std::string(record) : std::string();
        result_.header = ownHeader_ ? std::string_view(headerCopy_) : record;
      }
      return;
    }
    if (fieldsExpected_ == 0) {
      fieldsExpected_ = fields;  // without a header, the first record sets the shape
    }
    if (fields != fieldsExpected_) {
      // A record of another shape is refused whole: an unquoted comma inside a field, or a field
      // left out, shifts every field after it, and any of them could read as a number.
      fail(here() + "the record has " + std::to_string(fields) +
           (fields == 1 ? " field" : " fields") + ", but " +
           (field_.hasHeader() ? "the header has " : "the first record has ") +
           std::to_string(fieldsExpected_) +
           "; a field holding the delimiter must be quoted (\"Smith, J.\")");
      return;
    }
    if (!fieldFailure_.empty()) {
      fail(std::exchange(fieldFailure_, ""));
      return;
    }
    if (!value_) {
      fail(here() + fieldName() + " is missing: the record has " + std::to_string(fields) +
           (fields == 1 ? " field" : " fields") +
           (namedByTheNumber_
                ? "; to pick the header's field named " + std::to_string(field_.number) +
                      ", give --field name:" + std::to_string(field_.number)
                : ""));
      return;
    }
    result_.values.push_back(*value_);
    ++dataRecords_;
    value_.reset();
    if (keepRecords_) {
      result_.records.push_back(record);
    }
  }

  void failParse(csv_parser& parser) {
    fail(here() + (csv_error(&parser) == CSV_EPARSE
                       ? "malformed quoting: a quoted field must end in a quote followed by the "
                         "delimiter or the line end, and a quote inside it is written twice"
                       : std::string(csv_strerror(csv_error(&parser)))));
  }

  // A first record whose field is no number is most likely a header, to pick the field from by
  // name.
  [[nodiscard]] static std::string nameHint(std::string_view text) {
    return "; if the first line is a header, pick the field by its name: --field " +
           shownBytes(text.substr(0, 40));
  }

  void failLongRecord() {
    fail(here() + "the record runs past " + std::to_string(kMaxRecordBytes) +
         " bytes, more than a record may take; is this a CSV file, with its line ends?");
  }

  void failEmptyLine() {
    std::string expected = "the header";
    if (!inHeader_) {
      expected = fieldsExpected_ == 0 ? std::string("a record")
                                      : std::to_string(fieldsExpected_) +
                                            (fieldsExpected_ == 1 ? " field" : " fields");
    }
    fail(here() + "empty line, where " + expected + " should be; remove the line");
  }

  // What a header of one field that is not the one named may mean: another delimiter.
  [[nodiscard]] std::string delimiterHint(std::string_view header) const {
    if (delimiter_ != '\t' && header.find('\t') != std::string_view::npos) {
      return "; its fields look separated by tabs: give --delimiter tab";
    }
    if (delimiter_ != ',' && header.find(',') != std::string_view::npos) {
      return "; its fields look separated by commas: give --delimiter ,";
    }
    return "";
  }

  [[nodiscard]] std::string here() const {
    return sourceName_ + ":" + std::to_string(line_) + ": ";
  }

  [[nodiscard]] std::string fieldName() const {
    return field_.hasHeader() ? "field '" + shownBytes(field_.name) + "'"
                              : "field " + std::to_string(field_.number);
  }

  void throwIfFailed() const {
    if (!failure_.empty()) {
      throw InputError(failure_);
    }
  }

  void fail(std::string message) {
    if (failure_.empty()) {
      failure_ = std::move(message);
    }
  }

  csv_parser parser_{};
  std::string_view bytes_;
  const std::string& sourceName_;
  const FieldSelector& field_;
  char delimiter_;
  bool keepRecords_;
  bool inHeader_;
  bool nameFound_ = false;
  bool namedByTheNumber_ = false;  // a field of the first line is the number of --field N
  std::size_t selected_;
  std::size_t line_ = 1;         // the line being fed
  std::size_t lineEnd_ = 0;      // where it ends in bytes_
  std::size_t recordStart_ = 0;  // where the record in progress starts
  std::size_t parsedTo_ = 0;     // where the next line to feed starts
  bool markChecked_ = false;     // the byte order mark looked for
  std::size_t dataRecords_ = 0;  // read so far (a block's reader hands result_ out and clears it)
  bool ownHeader_ = false;
  std::string headerCopy_;
  std::size_t fieldsInRecord_ = 0;
  std::size_t fieldsExpected_ = 0;  // the header's, or the first record's; 0 before it
  std::optional<double> value_;     // the selected field of the record in progress
  std::string pointed_;             // a decimal-comma field with its comma made a point
  std::string fieldFailure_;        // why that field is no number, raised at the record's end
  std::string headerNames_;
  std::string failure_;
  CsvField result_;
};

FieldSelector FieldSelector::parse(const std::string& text) {
  if (text.empty() || text == kNamePrefix) {
    throw UsageError("--field takes a field name of the header, or a field number from 1");
  }
  FieldSelector selector;
  if (text.starts_with(kNamePrefix)) {
    selector.name = text.substr(kNamePrefix.size());
    return selector;
  }
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const auto [stop, ec] =
        std::from_chars(text.data(), text.data() + text.size(), selector.number);
    if (ec != std::errc() || selector.number > kMaxFieldNumber) {
      throw UsageError("--field " + text + ": a field number goes up to " +
                       std::to_string(kMaxFieldNumber) +
                       " (to pick a header field named so, give --field name:" + text + ")");
    }
    if (selector.number == 0) {
      throw UsageError("--field numbers fields from 1, not 0");
    }
    return selector;
  }
  selector.name = text;
  return selector;
}

CsvField readCsvField(std::string_view bytes, const std::string& sourceName,
                      const FieldSelector& field, bool keepRecords, char delimiter) {
  FieldCollector collector(sourceName, field, delimiter, keepRecords);
  collector.read(bytes, bytes.size());
  collector.finish();
  return std::move(collector.result());
}

CsvFieldBlocks::CsvFieldBlocks(const std::string& sourceName, const FieldSelector& field,
                               bool keepRecords, char delimiter)
    : collector_(std::make_unique<FieldCollector>(sourceName, field, delimiter, keepRecords)) {
  collector_->ownHeader();
}

CsvFieldBlocks::~CsvFieldBlocks() = default;

CsvField& CsvFieldBlocks::read(std::string_view block) {
  CsvField& read = forget();
  window_.append(block);
  collector_->read(window_, lastLineEnd(window_));
  collector_->checkRecordEnd(window_.size());
  return read;
}

CsvField& CsvFieldBlocks::finish() {
  CsvField& read = forget();
  collector_->read(window_, window_.size());
  collector_->finish();
  return read;
}

CsvField& CsvFieldBlocks::forget() {
  // The records handed out last are done with: their bytes go, but for the record in progress.
  const std::size_t kept = collector_->keptFrom();
  window_.erase(0, kept);
  collector_->dropped(kept);
  CsvField& read = collector_->result();
  read.values.clear();
  read.records.clear();
  return read;
}

}  // namespace lotpick::cli
