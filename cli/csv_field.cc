#include "cli/csv_field.h"

#include "cli/input_error.h"
#include "cli/number_text.h"
#include "cli/shown_text.h"

#include <csv.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace lotpick::cli {
namespace {

// Only LF ends a record; the CR of a CR LF line end counts as a space, which an unquoted field
// loses at its end and which may follow a closing quote.
int isRecordEnd(unsigned char c) { return c == '\n' ? 1 : 0; }
int isFieldSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' ? 1 : 0; }

bool isBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return isFieldSpace(static_cast<unsigned char>(c)) != 0; });
}

std::string_view withoutLineEnd(std::string_view record) {
  while (!record.empty() && (record.back() == '\n' || record.back() == '\r')) {
    record.remove_suffix(1);
  }
  return record;
}

struct ParserFree {
  void operator()(csv_parser* parser) const noexcept { csv_free(parser); }
};

// The callbacks of libcsv, which is C: nothing may be thrown through it, so the first failure is
// kept and raised once the parser has returned.
class FieldCollector {
 public:
  FieldCollector(std::string_view bytes, const std::string& sourceName, const FieldSelector& field,
                 bool keepRecords)
      : bytes_(bytes),
        sourceName_(sourceName),
        field_(field),
        keepRecords_(keepRecords),
        inHeader_(field.hasHeader()),
        selected_(field.hasHeader() ? 0 : field.number - 1) {}

  CsvField read() {
    csv_parser parser{};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
      throw InputError(sourceName_ + ": no memory for the CSV parser");
    }
    const std::unique_ptr<csv_parser, ParserFree> owned(&parser);
    csv_set_term_func(&parser, isRecordEnd);
    csv_set_space_func(&parser, isFieldSpace);

    std::size_t at = bytes_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    recordStart_ = at;
    // Fed a line at a time, so that each field and record is known to end on the line being fed.
    while (at < bytes_.size() && failure_.empty()) {
      const std::size_t newline = bytes_.find('\n', at);
      lineEnd_ = newline == std::string_view::npos ? bytes_.size() : newline + 1;
      const std::string_view line = bytes_.substr(at, lineEnd_ - at);
      if (recordStart_ == at && isBlank(withoutLineEnd(line))) {
        // libcsv passes over a blank line; here it is a record whose one field is empty.
        onField("");
        onRecordEnd();
      } else if (csv_parse(&parser, line.data(), line.size(), fieldCallback, recordCallback,
                           this) != line.size()) {
        failParse(parser);
      }
      at = lineEnd_;
      ++line_;
    }
    if (failure_.empty()) {
      --line_;  // a record that runs to the end of the file ends on the last line
      lineEnd_ = bytes_.size();
      if (csv_fini(&parser, fieldCallback, recordCallback, this) != 0) {
        failParse(parser);
      }
    }
    if (failure_.empty() && inHeader_) {
      fail(sourceName_ + ": no header: the file is empty");
    }
    if (!failure_.empty()) {
      throw InputError(failure_);
    }
    return std::move(result_);
  }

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
      headerNames_ += (index != 0 ? ", " : "") + shownBytes(text);
      return;
    }
    if (index != selected_) {
      return;
    }
    // CSV_APPEND_NULL puts a NUL after the text, which the number reading needs.
    const std::optional<double> value =
        text.empty() ? std::nullopt : parseWholeNumber(text.data(), text.data() + text.size());
    if (!value) {
      fail(here() + fieldName() +
           (text.empty() ? std::string(" is empty")
                         : " is '" + shownBytes(text.substr(0, 40)) + "', not a number"));
      return;
    }
    value_ = *value;
  }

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
      if (!nameFound_) {
        fail(sourceName_ + ": the header (line " + std::to_string(line_) + ") has no field '" +
             shownBytes(field_.name) + "'; its fields are: " + headerNames_);
      }
      if (keepRecords_) {
        result_.header = record;
      }
      return;
    }
    if (!value_) {
      fail(here() + fieldName() + " is missing: the record has " + std::to_string(fields) +
           (fields == 1 ? " field" : " fields"));
      return;
    }
    result_.values.push_back(*value_);
    value_.reset();
    if (keepRecords_) {
      result_.records.push_back(record);
    }
  }

  void failParse(csv_parser& parser) {
    fail(here() + (csv_error(&parser) == CSV_EPARSE
                       ? "malformed quoting: a quoted field must end in a quote followed by a "
                         "comma or the line end, and a quote inside it is written twice"
                       : std::string(csv_strerror(csv_error(&parser)))));
  }

  [[nodiscard]] std::string here() const {
    return sourceName_ + ":" + std::to_string(line_) + ": ";
  }

  [[nodiscard]] std::string fieldName() const {
    return field_.hasHeader() ? "field '" + shownBytes(field_.name) + "'"
                              : "field " + std::to_string(field_.number);
  }

  void fail(std::string message) {
    if (failure_.empty()) {
      failure_ = std::move(message);
    }
  }

  std::string_view bytes_;
  const std::string& sourceName_;
  const FieldSelector& field_;
  bool keepRecords_;
  bool inHeader_;
  bool nameFound_ = false;
  std::size_t selected_;
  std::size_t line_ = 1;         // the line being fed
  std::size_t lineEnd_ = 0;      // where it ends in bytes_
  std::size_t recordStart_ = 0;  // where the record in progress starts
  std::size_t fieldsInRecord_ = 0;
  std::optional<double> value_;  // the selected field of the record in progress
  std::string headerNames_;
  std::string failure_;
  CsvField result_;
};

}  // namespace

FieldSelector FieldSelector::parse(const std::string& text) {
  if (text.empty()) {
    throw UsageError("--field takes a field name of the header, or a field number from 1");
  }
  FieldSelector selector;
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    selector.number = 0;
    for (const char c : text) {
      selector.number =
          std::min<std::size_t>(selector.number * 10 + static_cast<std::size_t>(c - '0'), 1u << 30);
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
                      const FieldSelector& field, bool keepRecords) {
  return FieldCollector(bytes, sourceName, field, keepRecords).read();
}

}  // namespace lotpick::cli
