// Quoting bytes from a file or an argument in a message, so that the message shows all of them.
#pragma once

#include <string>
#include <string_view>

namespace lotpick::cli {

// `bytes` with every byte that a terminal would not show as itself (control bytes, DEL, and bytes
// of 0x80 and above) written as \xNN, and a backslash as \\: a NUL no longer ends the message, and
// a stray carriage return cannot overwrite it.
std::string shownBytes(std::string_view bytes);

}  // namespace lotpick::cli
