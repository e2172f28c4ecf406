// The header of a .npy file: the Python dict literal that says what the data block holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lotpick::cli {

struct NpyHeader {
  std::string descr;  // e.g. "<f8"
  bool fortranOrder = false;
  std::vector<std::uint64_t> shape;  // () is a 0-d array
};

// Parses `text`, a dict with the keys 'descr', 'fortran_order' and 'shape' (in any order, each
// exactly once), followed only by spaces and the closing newline. A failure raises an InputError
// naming `sourceName` and the byte of the file, `offset` being where `text` starts in it.
NpyHeader parseNpyHeader(std::string_view text, std::size_t offset, const std::string& sourceName);

}  // namespace lotpick::cli
