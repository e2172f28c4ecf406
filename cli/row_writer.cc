#include "cli/row_writer.h"

#include <zelhost/host_errors.h>

#include <cerrno>
#include <charconv>
#include <cmath>

namespace lotpick::cli {
namespace {

void appendNumber(std::string& out, double value) {
  // JSON has no inf or nan, so those print as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Fixed notation, shortest exact digits: 100000 prints as "100000", never "1e+05", which a
  // script reading integers would take for 1. The widest finite double needs 309 digits before
  // the point; the smallest subnormal, 1074 after it.
  char buffer[1100];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, result.ptr);
}

// The record that element `value` stands for.
std::string_view recordOf(const CsvField& records, double value) {
  const std::size_t n = records.records.size();
  if (!(value >= 1.0 && value <= static_cast<double>(n)) || value != std::floor(value)) {
    std::string shown;
    appendNumber(shown, value);
    throw zel::host::HostError("the module returned element " + shown +
                               ", which is no record number from 1 to " + std::to_string(n));
  }
  return records.records[static_cast<std::size_t>(value) - 1];
}

}  // namespace

RowWriter::RowWriter(std::FILE* out, Format format, const CsvField* records)
    : out_(out), format_(format), records_(records) {}

void RowWriter::write(std::span<const double> row) {
  const bool first = !begun_;
  begin();
  line_.clear();
  if (records_ != nullptr) {
    if (!first) {
      line_ += '\n';  // the records of one call, apart from the next call's
    }
    for (const double value : row) {
      line_ += recordOf(*records_, value);
      line_ += '\n';
    }
  } else if (format_ == Format::Text) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) {
        line_ += ' ';
      }
      appendNumber(line_, row[i]);
    }
    line_ += '\n';
  } else {
    line_ += first ? "[" : ",[";
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) {
        line_ += ',';
      }
      appendNumber(line_, row[i]);
    }
    line_ += ']';
  }
  put(line_);
  // Out now, to a file or a pipe too: a run stopped later keeps every row it printed, and a
  // reader sees each row as its call returns. A flush is cheap next to a call.
  flush();
}

void RowWriter::finish() {
  if (begun_ && format_ == Format::Json && records_ == nullptr) {
    put("]\n");
  }
  flush();
}

void RowWriter::flush() {
  if (std::fflush(out_) != 0 && writeErrno_ == 0) {
    writeErrno_ = errno != 0 ? errno : EIO;
  }
}

// What comes before the first row: the JSON array's bracket, or the CSV header. A run whose first
// call fails prints nothing at all (every run that succeeds has a row: --repeat is at least 1).
void RowWriter::begin() {
  if (begun_) {
    return;
  }
  begun_ = true;
  if (records_ != nullptr) {
    if (!records_->header.empty()) {
      put(std::string(records_->header) + '\n');
    }
  } else if (format_ == Format::Json) {
    put("[");
  }
}

void RowWriter::put(const std::string& text) {
  if (writeErrno_ != 0) {
    return;
  }
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::ferror(out_) != 0) {
    writeErrno_ = errno != 0 ? errno : EIO;
  }
}

}  // namespace lotpick::cli
