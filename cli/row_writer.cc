#include "cli/row_writer.h"

#include <zelhost/host_errors.h>

#include <unistd.h>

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

RowWriter::RowWriter(int fd, Format format, const CsvField* records, InterruptWatch* watch)
    : fd_(fd), format_(format), records_(records), watch_(watch) {}

void RowWriter::write(std::span<const double> row) {
  if (halted_) {
    return;
  }
  formatRow(row);
  if (watch_ != nullptr) {
    watch_->claimOutput();
  }
  // Out now, to a file or a pipe too: a run stopped later keeps every row it printed, and a
  // reader sees each row as its call returns. A write is cheap next to a call.
  const std::size_t out = put(line_);
  opened_ = opened_ || out > 0;
  if (out < line_.size() && !failed()) {
    // Ctrl-C's grace ran out: a row begun stays cut; one not begun leaves the rows whole. The
    // output stays claimed, as it is over.
    halted_ = true;
    if (out > 0) {
      end_ = OutputEnd::RowCut;
    }
    return;
  }
  if (watch_ != nullptr) {
    watch_->releaseOutput(closesArray() ? "]\n" : nullptr);
  }
}

void RowWriter::finish() {
  if (end_ == OutputEnd::RowCut || !closesArray()) {
    return;
  }
  if (watch_ != nullptr) {
    watch_->claimOutput();
  }
  if (put("]\n") == 0 && !failed()) {
    end_ = OutputEnd::ArrayOpen;
  }
}

bool RowWriter::closesArray() const {
  return opened_ && format_ == Format::Json && records_ == nullptr;
}

// The row's text in line_, after what comes before the first row: the JSON array's bracket, or
// the CSV header. A run whose first call fails prints nothing at all (every run that succeeds has
// a row: --repeat is at least 1).
void RowWriter::formatRow(std::span<const double> row) {
  const bool first = !opened_;
  line_.clear();
  if (records_ != nullptr) {
    if (first && !records_->header.empty()) {
      line_ += records_->header;
      line_ += '\n';
    }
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
    line_ += first ? "[[" : ",[";
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) {
        line_ += ',';
      }
      appendNumber(line_, row[i]);
    }
    line_ += ']';
  }
}

// Returns how much of `text` the output took: all of it, unless a write failed (writeErrno_) or
// Ctrl-C's grace ran out first. A SIGINT fails a write that waits (EINTR), or cuts it short; the
// write goes on until the grace is over.
std::size_t RowWriter::put(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size() && writeErrno_ == 0) {
    const ssize_t wrote = ::write(fd_, text.data() + done, text.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote == 0 || errno != EINTR) {
      writeErrno_ = wrote == 0 ? EIO : errno;
    }
    if (done < text.size() && watch_ != nullptr && watch_->graceOver()) {
      break;
    }
  }
  return done;
}

}  // namespace lotpick::cli
