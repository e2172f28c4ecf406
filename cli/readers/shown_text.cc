/*
 * Escapes byte by byte into a new string; an escaped byte takes two or four characters, so the
 * result can outgrow the reservation.
 */
#include "cli/readers/shown_text.h"

namespace lotpick::cli {

std::string shownBytes(std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the shift
    // below.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7f) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace lotpick::cli
