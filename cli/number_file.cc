/*
 * Loads a named file, or standard input for "-", into one string and hands it to the .npy or the
 * text parser. readNumberFile calls readWholeFile first, since the choice of parser rests on the
 * content as well as on the name. Failures to open or read raise an InputError here; the form of
 * the content is left to the parsers.
 */
#include "cli/number_file.h"

#include "cli/input_error.h"
#include "cli/npy_reader.h"
#include "cli/number_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace lotpick::cli {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string readWholeFile(const std::string& path) {
  // Stays empty for standard input, so stdin is not closed here.
  std::unique_ptr<std::FILE, FileCloser> owned;
  std::FILE* file = stdin;
  if (path != "-") {
    owned.reset(std::fopen(path.c_str(), "rb"));
    if (!owned) {
      throw InputError(path + ": cannot open: " + std::strerror(errno));
    }
    file = owned.get();
  }
  std::string bytes;
  // A regular file is read in one call into a buffer of its size; a pipe grows the buffer.
  if (file != stdin && std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    // Back to the start for reading. A size of 0 or less leaves the buffer empty, and the loop
    // grows it as for a pipe.
    std::rewind(file);
    if (size > 0) {
      bytes.resize(static_cast<std::size_t>(size));
    }
  }
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      // Full: either the end (the usual case for a regular file) or more to come.
      const int next = std::fgetc(file);
      if (next == EOF) {
        break;
      }
      // An empty buffer goes to 65536 bytes, a full one of 40000 to 80000.
      bytes.resize(bytes.size() < 32768 ? 65536 : bytes.size() * 2);
      bytes[used++] = static_cast<char>(next);
    }
    const std::size_t wanted = bytes.size() - used;
    const std::size_t got = std::fread(bytes.data() + used, 1, wanted, file);
    used += got;
    if (got < wanted) {
      break;
    }
  }
  // The loop ends alike on end of file and on an error; only this tells them apart.
  if (std::ferror(file) != 0) {
    throw InputError(displayName(path) + ": read error: " + std::strerror(errno));
  }
  bytes.resize(used);
  return bytes;
}

std::vector<double> readNumberFile(const std::string& path) {
  const std::string bytes = readWholeFile(path);
  const std::string name = displayName(path);
  if (looksLikeNpy(bytes) || endsWith(path, ".npy")) {
    return parseNpy(bytes, name);
  }
  return parseNumberText(bytes, name);
}

}  // namespace lotpick::cli
