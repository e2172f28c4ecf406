// The keys method drawn while its weights file is read: the file is never held, only the
// candidates for the row (and, with --print records, their records).
#pragma once

#include "cli/options.h"

#include <lotpick/frontend.h>

#include <cstddef>
#include <string>
#include <vector>

namespace lotpick::cli {

// The numbers of a text file gathered for one chunk of keys: 8 MB, an eighth of the file's
// reading for 10^7 lines, and the merges of candidates a tenth of one a block.
inline constexpr std::size_t kGatheredNumbers = std::size_t{1} << 20;

// The row of a draw while reading, with the records it stands for.
struct StreamedRow {
  frontend::Result result;  // the row, 0-based in draw order, or the refusal; its seconds the
                            // reading and the draw together
  std::string header;       // with --print records: the CSV header as written
  std::vector<std::string> records;  // and the row's records, in draw order
};

// True when the options draw by keys from a weights file (text, CSV or .npy, standard input
// too), but for --time with --repeat: the draw then happens while the file is read.
bool drawsWhileReading(const Options& options);

// Reads the weights file a block at a time and keeps, after each block, only the keys method's
// candidates of the weights read so far (the k smallest keys) and the facts that decide its
// refusals, through the front-end core's chunk calls; the row and the refusal are those of the
// same call on the whole file in memory. Raises an InputError for a malformed file, as the
// whole file's reading does. With a set `interrupt` flag (null: none), the keys of the block under
// way, or the end of the block, raise keys::Interrupted.
// A text file's numbers are gathered into chunks of `chunkNumbers` for the keys (a CSV file's
// are taken a block at a time, while their records are at hand).
StreamedRow drawWhileReading(const Options& options, const frontend::InterruptFlag* interrupt,
                             std::size_t chunkNumbers = kGatheredNumbers);

}  // namespace lotpick::cli
