// Writing the rows that the calls return, each as soon as its call has returned.
#pragma once

#include "cli/interrupt_watch.h"
#include "cli/options.h"
#include "cli/readers/csv_field.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace lotpick::cli {

// Text: one line per row, numbers separated by spaces (an empty line for an empty row). JSON: an
// array of rows, written row by row and closed by finish(). Records: the CSV header, then the
// record of each element drawn, one a line, and an empty line between the records of two calls.
// Element numbers print as plain integers whatever their size; any other value would still print
// exactly (in fixed notation), so it would show.
// Each row goes out as soon as it is made, with write(2) on the descriptor: no buffer holds a row
// that a later failure or Ctrl-C could lose. Under an InterruptWatch, a row that the output has
// not taken when Ctrl-C's grace is over stays cut, and nothing more is written.
class RowWriter {
 public:
  // `records` is null when rows print as numbers; otherwise it must outlive the writer. `watch`
  // is null when nothing watches Ctrl-C.
  RowWriter(int fd, Format format, const CsvField* records, InterruptWatch* watch);

  // Writes one row. Raises a HostError when a row holds a value that is not an element number of
  // the records.
  void write(std::span<const double> row);
  // Ends the output: closes the JSON array, if a row opened it and none is cut.
  void finish();
  // True once a write has failed; the rows from then on are lost.
  [[nodiscard]] bool failed() const { return writeErrno_ != 0; }
  // The error of the failed write, for the message.
  [[nodiscard]] int writeErrno() const { return writeErrno_; }
  // True once Ctrl-C's grace ran out before the output took a row or the closing bracket: the
  // output is over.
  [[nodiscard]] bool halted() const { return halted_; }
  // How the output stands, for the message of a run ended by Ctrl-C.
  [[nodiscard]] OutputEnd end() const { return end_; }

 private:
  void formatRow(std::span<const double> row);
  std::size_t put(std::string_view text);
  [[nodiscard]] bool closesArray() const;

  int fd_;
  Format format_;
  const CsvField* records_;
  InterruptWatch* watch_;
  bool opened_ = false;  // some of the first row is out (the JSON bracket, the CSV header)
  bool halted_ = false;
  OutputEnd end_ = OutputEnd::Whole;
  int writeErrno_ = 0;
  std::string line_;  // reused for each row, so that a long run allocates once
};

}  // namespace lotpick::cli
