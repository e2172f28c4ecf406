#include "cli/readers/number_file.h"

#include "cli/readers/input_error.h"
#include "cli/readers/npy_reader.h"
#include "cli/readers/number_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>

namespace lotpick::cli {
namespace {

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

  std::string readAll() {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
      fail("cannot read");
    }
    if (S_ISDIR(status.st_mode)) {
      throw InputError(name_ + ": is a directory, not a file");
    }
    std::string bytes;
    try {
      // A regular file is read into a buffer of its size; anything else grows the buffer.
      bytes.resize(S_ISREG(status.st_mode) && status.st_size > 0
                       ? static_cast<std::size_t>(status.st_size) + 1
                       : kFirstBuffer);
      std::size_t used = 0;
      for (;;) {
        if (used == bytes.size()) {
          bytes.resize(bytes.size() * 2);
        }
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
      bytes.resize(used);
    } catch (const std::bad_alloc&) {
      refuseTooLarge(name_);
    }
    return bytes;
  }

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

}  // namespace

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string readWholeFile(const std::string& path) { return InputFile(path).readAll(); }

std::vector<double> readNumberFile(const std::string& path, NumberRange range) {
  const std::string bytes = readWholeFile(path);
  const std::string name = displayName(path);
  try {
    if (looksLikeNpy(bytes) || path.ends_with(".npy")) {
      std::vector<double> values = parseNpy(bytes, name);
      checkRange(values, range, name);
      return values;
    }
    return parseNumberText(bytes, name, range);
  } catch (const std::bad_alloc&) {
    refuseTooLarge(name);
  }
}

void refuseTooLarge(const std::string& name) {
  throw InputError(name + ": too large: reading it needs more memory than there is");
}

}  // namespace lotpick::cli
