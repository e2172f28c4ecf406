// Reading weights from a .npy file of float64 values without parsing each value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lotpick::cli {

// True when `bytes` begins like a .npy file (its magic byte 0x93), so that the caller hands it to
// parseNpy rather than to the text reader.
bool looksLikeNpy(std::string_view bytes);

// The values of a .npy file held whole in `bytes`: float64 in either byte order ('<f8', '>f8'),
// of shape (n,), (1, n) or (n, 1) in either memory order (a vector has the same layout in both).
// Anything it cannot read exactly (another version, a bad header, another dtype or shape, a data
// block shorter or longer than the shape says) raises an InputError naming `sourceName` and the
// byte where it went wrong.
std::vector<double> parseNpy(std::string_view bytes, const std::string& sourceName);

}  // namespace lotpick::cli
