// The command's readers fed any bytes: text numbers, a number argument, .npy files (raw, or
// built from the input so that the exact values are known) and one field of a CSV file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lotpick::reliability {

// Runs the reader that the input's first byte chooses and checks it: what it accepts, it reads
// exactly as an independent reparse does; what it refuses, it refuses with an InputError that has
// a message. Returns what failed, or an empty string.
std::string checkReaders(const std::uint8_t* data, std::size_t size);

}  // namespace lotpick::reliability
