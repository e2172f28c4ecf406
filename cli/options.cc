#include "cli/options.h"

#include "cli/input_error.h"
#include "cli/number_text.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

namespace lotpick::cli {
namespace {

// The options that take a value, by long name, with their one-letter forms.
struct ValueOption {
  std::string_view longName;
  char shortName;  // '\0': none
};
constexpr ValueOption kValueOptions[] = {
    {"count", 'k'},     {"weights-file", 'w'}, {"seed", '\0'},   {"stream-id", '\0'},
    {"variates", '\0'}, {"repeat", '\0'},      {"format", '\0'}, {"module", '\0'},
};

template <class Unsigned>
Unsigned parseUnsigned(std::string_view option, std::string_view text) {
  Unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || stop != end) {
    throw UsageError("--" + std::string(option) + " takes a whole number from 0 to " +
                     std::to_string(std::numeric_limits<Unsigned>::max()) + ", not '" +
                     std::string(text) + "'");
  }
  return value;
}

void setValue(Options& options, std::string_view name, const std::string& value) {
  if (name == "count") {
    const std::optional<double> k = parseNumberArgument(value.c_str());
    if (!k) {
      throw UsageError("-k takes a number (it is passed to the module as given), not '" + value +
                       "'");
    }
    options.count = *k;
  } else if (name == "weights-file") {
    options.weightsFile = value;
  } else if (name == "seed") {
    options.seed = parseUnsigned<std::uint64_t>(name, value);
  } else if (name == "stream-id") {
    options.streamId = parseUnsigned<std::uint64_t>(name, value);
  } else if (name == "variates") {
    options.variatesFile = value;
  } else if (name == "repeat") {
    options.repeat = parseUnsigned<std::uint32_t>(name, value);
    if (options.repeat == 0) {
      throw UsageError("--repeat takes a count of at least 1, not 0");
    }
  } else if (name == "format") {
    if (value == "text") {
      options.format = Format::Text;
    } else if (value == "json") {
      options.format = Format::Json;
    } else {
      throw UsageError("--format takes text or json, not '" + value + "'");
    }
  } else if (name == "module") {
    options.modulePath = value;
  }
}

// True when `name` was a flag (an option without value) and has been applied.
bool setFlag(Options& options, std::string_view name) {
  if (name == "column") {
    options.column = true;
  } else if (name == "stream") {
    options.registerStream = true;
  } else if (name == "trace") {
    options.trace = true;
  } else if (name == "time") {
    options.time = true;
  } else if (name == "help" || name == "h") {
    options.action = Action::Help;
  } else if (name == "version") {
    options.action = Action::Version;
  } else {
    return false;
  }
  return true;
}

const ValueOption* findValueOption(std::string_view longName, char shortName) {
  for (const ValueOption& option : kValueOptions) {
    if ((!longName.empty() && option.longName == longName) ||
        (shortName != '\0' && option.shortName == shortName)) {
      return &option;
    }
  }
  return nullptr;
}

[[noreturn]] void unknownOption(std::string_view argument) {
  throw UsageError("unknown option '" + std::string(argument) +
                   "' (to give negative weights, put them after --)");
}

class Parser {
 public:
  explicit Parser(std::span<const char* const> arguments) : arguments_(arguments) {}

  Options parse() {
    bool optionsEnded = false;
    bool sawCount = false;
    while (next_ < arguments_.size()) {
      const std::string_view argument = arguments_[next_++];
      if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
        addWeight(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument[1] == '-') {
        sawCount |= longOption(argument.substr(2));
      } else {
        sawCount |= shortOption(argument);
      }
    }
    if (options_.action != Action::Run) {
      return options_;
    }
    if (!sawCount) {
      throw UsageError("the sample size is missing: give it with -k K");
    }
    if (options_.weightsFile && !options_.weights.empty()) {
      throw UsageError("give the weights either on the command line or with -w, not both");
    }
    return options_;
  }

 private:
  // Returns true when the option was -k/--count.
  bool longOption(std::string_view body) {
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    if (const ValueOption* option = findValueOption(name, '\0')) {
      setValue(options_, option->longName,
               equals == std::string_view::npos ? takeValue("--" + std::string(name))
                                                : std::string(body.substr(equals + 1)));
      return option->longName == "count";
    }
    if (equals != std::string_view::npos || !setFlag(options_, name)) {
      unknownOption("--" + std::string(body));
    }
    return false;
  }

  bool shortOption(std::string_view argument) {
    if (argument == "-h") {
      setFlag(options_, "help");
      return false;
    }
    const ValueOption* option = findValueOption({}, argument[1]);
    if (option == nullptr) {
      unknownOption(argument);
    }
    setValue(
        options_, option->longName,
        argument.size() > 2 ? std::string(argument.substr(2)) : takeValue(std::string(argument)));
    return option->longName == "count";
  }

  // The argument after an option that takes a value: taken as it is, so that "-k -1" works.
  std::string takeValue(const std::string& option) {
    if (next_ == arguments_.size()) {
      throw UsageError(option + " needs a value");
    }
    return arguments_[next_++];
  }

  void addWeight(std::string_view argument) {
    const std::optional<double> weight = parseNumberArgument(std::string(argument).c_str());
    if (!weight) {
      throw UsageError("weight '" + std::string(argument) + "' is not a number");
    }
    options_.weights.push_back(*weight);
  }

  std::span<const char* const> arguments_;
  std::size_t next_ = 0;
  Options options_;
};

}  // namespace

Options parseOptions(std::span<const char* const> arguments) { return Parser(arguments).parse(); }

std::string helpText() {
  return R"(usage: lotpick [options] [WEIGHT ...]
Draws a weighted sample without replacement by calling the lotpick module as the host does, and
prints the element numbers drawn.

  -k, --count K          the sample size, passed to the module as given (2.5, -1, nan reach it)
  -w, --weights-file F   weights from F ("-": standard input), text or .npy float64
      --column           pass the weights as an n-by-1 column (default: a 1-by-n row)
      --seed S           seed of the stream that the call uses (default 0)
      --stream           stream form: pass a stream object naming a new stream seeded with S
      --stream-id ID     stream form with a stream object whose StreamID is ID as given
      --variates F       the call's stream replays the variates in F instead of generating
      --repeat R         call the module R times on the same stream, one output row per call
      --format text|json rows as lines of numbers, or a JSON array of rows
      --trace            host events on standard error ("trace: ...")
      --time             the module calls' median and minimum time on standard error
      --module PATH      the plug-in to load (default: the one beside the command)
  -h, --help             this text
      --version          the version and the module it loads
  --                     ends the options, so that negative weights can follow

Text numbers are read as strtod reads them (hex floats, inf, nan, signed zeros), separated by
spaces, commas or newlines; # starts a comment. Exit status: 0 success, 1 an error of the call
or the host, 2 a usage or input error.
)";
}

}  // namespace lotpick::cli
