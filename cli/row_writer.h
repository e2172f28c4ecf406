// Writing the rows that the calls return, each as soon as its call has returned.
#pragma once

#include "cli/options.h"
#include "cli/readers/csv_field.h"

#include <cstdio>
#include <span>
#include <string>

namespace lotpick::cli {

// Text: one line per row, numbers separated by spaces (an empty line for an empty row). JSON: an
// array of rows, written row by row and closed by finish(). Records: the CSV header, then the
// record of each element drawn, one a line, and an empty line between the records of two calls.
// Element numbers print as plain integers whatever their size; any other value would still print
// exactly (in fixed notation), so it would show.
class RowWriter {
 public:
  // `records` is null when rows print as numbers; otherwise it must outlive the writer.
  RowWriter(std::FILE* out, Format format, const CsvField* records);

  // Writes one row and flushes it. Raises a HostError when a row holds a value that is not an
  // element number of the records.
  void write(std::span<const double> row);
  // Ends the output: closes the JSON array, if a row opened it, and flushes.
  void finish();
  // True once a write or the flush has failed; the rows from then on are lost.
  [[nodiscard]] bool failed() const { return writeErrno_ != 0; }
  // The error of the failed write, for the message.
  [[nodiscard]] int writeErrno() const { return writeErrno_; }

 private:
  void begin();
  void put(const std::string& text);
  void flush();

  std::FILE* out_;
  Format format_;
  const CsvField* records_;
  bool begun_ = false;
  int writeErrno_ = 0;
  std::string line_;  // reused for each row, so that a long run allocates once
};

}  // namespace lotpick::cli
