// Reading a weights or variates file: .npy, text, or a CSV field; whole, or a block at a time.
#pragma once

#include "cli/readers/csv_field.h"
#include "cli/readers/number_text.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lotpick::cli {

// The numbers in the file at `path` ("-" reads standard input to its end). The file is read
// whole in one go; one that starts with the .npy magic byte (or whose name ends in .npy) is read
// as .npy, anything else as text (see number_text.h). Values outside `range` are refused. A file
// that cannot be opened or read, or is malformed, raises an InputError naming it.
std::vector<double> readNumberFile(const std::string& path, NumberRange range = NumberRange::Any);

// Takes the numbers of a block as they are read; they are gone after the call.
using NumberBlockSink = std::function<void(std::span<const double>)>;

// The numbers of the file at `path` as readNumberFile reads them, for a caller that draws while
// it reads: `each` gets those of each block of text in order (a .npy file's all at once), so that
// the file is never held whole. Refusals are readNumberFile's, raised when the reading meets them
// (after the blocks before).
void forEachNumberBlock(const std::string& path, NumberRange range, const NumberBlockSink& each);

// Takes the values and records of the data records that ended in a block (the records valid only
// during the call; the header, once read, in every call).
using CsvBlockSink = std::function<void(const CsvField&)>;

// A CSV field of the file at `path` ("-": standard input) read a block at a time, as readCsvField
// reads the whole file's bytes: `each` gets the values and records of each block in order.
void forEachCsvBlock(const std::string& path, const FieldSelector& field, bool keepRecords,
                     char delimiter, const CsvBlockSink& each);

// The bytes of the file at `path` ("-": standard input), read whole. Anything that cannot be read
// as a file (a directory, a file without read permission, a read error, more than memory holds)
// raises an InputError naming it.
std::string readWholeFile(const std::string& path);

// Raises the InputError of a file at `name` that does not fit in memory.
[[noreturn]] void refuseTooLarge(const std::string& name);

// How messages name the file at `path`.
std::string displayName(const std::string& path);

}  // namespace lotpick::cli
