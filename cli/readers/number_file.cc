#include "cli/readers/number_file.h"

#include "cli/readers/input_error.h"
#include "cli/readers/npy_reader.h"
#include "cli/readers/number_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>

namespace lotpick::cli {
namespace {

// How much text is read at a time: large enough that a read costs nothing beside the parsing of
// its numbers, small beside the numbers of a large file.
constexpr std::size_t kTextBlock = std::size_t{1} << 20;

// Closes the descriptor that it opened; standard input stays open.
class InputFile {
 public:
  explicit InputFile(const std::string& path) : name_(displayName(path)) {
    if (path != "-") {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) {
        fail("cannot open");
      }
      owned_ = true;
    }
  }
  ~InputFile() {
    if (owned_) {
      ::close(fd_);
    }
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The size of a regular file (0 for anything else); refuses a directory.
  std::size_t regularSize() {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
      fail("cannot read");
    }
    if (S_ISDIR(status.st_mode)) {
      throw InputError(name_ + ": is a directory, not a file");
    }
    return S_ISREG(status.st_mode) && status.st_size > 0 ? static_cast<std::size_t>(status.st_size)
                                                         : 0;
  }

  // Reads on into bytes[used, size()) until it is full or the file ends; returns the new count.
  std::size_t fill(std::string& bytes, std::size_t used) {
    while (used != bytes.size()) {
      const ssize_t got = ::read(fd_, bytes.data() + used, bytes.size() - used);
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        fail("read error");
      }
      if (got == 0) {
        break;
      }
      used += static_cast<std::size_t>(got);
    }
    return used;
  }

  // The rest of the file appended to the `used` bytes of `bytes`, whose size becomes the count.
  void readRest(std::string& bytes, std::size_t used) {
    try {
      // A regular file is read into a buffer of its size; anything else grows the buffer.
      bytes.resize(std::max({regularSize() + 1, used + 1, kFirstBuffer}));
      while ((used = fill(bytes, used)) == bytes.size()) {
        bytes.resize(bytes.size() * 2);
      }
      bytes.resize(used);
    } catch (const std::bad_alloc&) {
      refuseTooLarge(name_);
    }
  }

  std::string readAll() {
    std::string bytes;
    readRest(bytes, 0);
    return bytes;
  }

  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  static constexpr std::size_t kFirstBuffer = 65536;

  [[noreturn]] void fail(const char* what) const {
    throw InputError(name_ + ": " + what + ": " + std::strerror(errno));
  }

  std::string name_;
  int fd_ = STDIN_FILENO;
  bool owned_ = false;
};

// A .npy file has no lines to name: a value out of range is named by its place.
void checkRange(const std::vector<double>& values, NumberRange range, const std::string& name) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!inRange(values[i], range)) {
      char shown[32];
      const auto printed = std::to_chars(shown, shown + sizeof shown, values[i]);
      throw InputError(name + ": value " + std::to_string(i + 1) + " (" +
                       std::string(shown, printed.ptr) + ") is not " +
                       std::string(rangeText(range)));
    }
  }
}

// A guess at the count of numbers of a text file of `size` bytes (0: unknown) from its first
// bytes, to reserve them at once: their lines, scaled to the size, as one number a line is the
// common list. A guess too small costs a doubling of the values, one too large address space.
std::size_t estimatedCount(std::string_view first, std::size_t size) {
  const auto lines = static_cast<std::size_t>(std::count(first.begin(), first.end(), '\n')) + 1;
  const std::size_t fromFirst = std::min(lines, first.size() / 2 + 1);
  return size <= first.size() ? fromFirst : fromFirst * (size / first.size() + 1);
}

// Reads the text list of `file` a block at a time, its first `used` bytes already in `buffer`,
// appending the numbers to `values`; after each block, `each` (if any) is given them, and they are
// cleared. The buffer holds one block: the bytes of a token that the block ends inside (at most
// kMaxNumberBytes) start the next one, so it never grows, whatever the length of a line.
void readTextBlocks(InputFile& file, std::string& buffer, std::size_t used, NumberRange range,
                    std::vector<double>& values, const NumberBlockSink& each) {
  static_assert(kMaxNumberBytes < kTextBlock / 2, "a block has room for new bytes after a token");
  NumberTextBlocks reader(file.name(), range);
  for (;;) {
    used = file.fill(buffer, used);
    const bool atEnd = used < buffer.size();
    // The reader needs a NUL after the block: the byte there is put back after the block.
    const char after = buffer[used];
    buffer[used] = '\0';
    std::size_t read = used;
    if (atEnd) {
      reader.finish(buffer.data(), buffer.data() + used, values);
    } else {
      read = reader.read(buffer.data(), buffer.data() + used, values);
    }
    buffer[used] = after;
    if (each) {
      each(values);
      values.clear();
    }
    if (atEnd) {
      return;
    }
    assert(used - read <= kMaxNumberBytes);
    buffer.erase(0, read);
    used -= read;
    buffer.resize(kTextBlock);
  }
}

// The numbers of the file at `path`, into `values`, or a block at a time to `each` (if any).
void readNumbers(const std::string& path, NumberRange range, std::vector<double>& values,
                 const NumberBlockSink& each) {
  InputFile file(path);
  const std::string& name = file.name();
  try {
    // The first block tells a .npy file, which is read whole, from text, which is read a block
    // at a time, so that the text itself is never held whole beside its numbers.
    const std::size_t size = file.regularSize();
    std::string bytes(kTextBlock, '\0');
    const std::size_t used = file.fill(bytes, 0);
    if (looksLikeNpy(std::string_view(bytes).substr(0, used)) || path.ends_with(".npy")) {
      file.readRest(bytes, used);
      values = parseNpy(bytes, name);
      checkRange(values, range, name);
      if (each) {
        each(values);
      }
      return;
    }
    if (!each) {
      values.reserve(estimatedCount(std::string_view(bytes).substr(0, used), size));
    }
    readTextBlocks(file, bytes, used, range, values, each);
  } catch (const std::bad_alloc&) {
    refuseTooLarge(name);
  }
}

}  // namespace

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string readWholeFile(const std::string& path) { return InputFile(path).readAll(); }

std::vector<double> readNumberFile(const std::string& path, NumberRange range) {
  std::vector<double> values;
  readNumbers(path, range, values, nullptr);
  return values;
}

void forEachNumberBlock(const std::string& path, NumberRange range, const NumberBlockSink& each) {
  std::vector<double> values;
  readNumbers(path, range, values, each);
}

void forEachCsvBlock(const std::string& path, const FieldSelector& field, bool keepRecords,
                     char delimiter, const CsvBlockSink& each) {
  InputFile file(path);
  const std::string& name = file.name();
  try {
    file.regularSize();  // refuses a directory
    CsvFieldBlocks reader(name, field, keepRecords, delimiter);
    std::string block(kTextBlock, '\0');
    for (;;) {
      const std::size_t used = file.fill(block, 0);
      each(reader.read(std::string_view(block).substr(0, used)));
      if (used < block.size()) {
        each(reader.finish());
        return;
      }
    }
  } catch (const std::bad_alloc&) {
    refuseTooLarge(name);
  }
}

void refuseTooLarge(const std::string& name) {
  throw InputError(name + ": too large: reading it needs more memory than there is");
}

}  // namespace lotpick::cli
