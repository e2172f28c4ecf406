/*
 * Turns the argument strings into one Options value, or raises a UsageError that says what to
 * change. parseOptions drives getopt_long one argument at a time: weights go to addWeight, options
 * through setOption, which converts each value as it arrives and stores it. Rules that join
 * several options wait until everything is read, since options may come in any order; checkRun
 * applies them first, then checkMethod, and a help or version request skips both. getopt_long
 * keeps its position in process-wide variables (optind, optarg, opterr), so two parses must not
 * run at the same time.
 */
#include "cli/options.h"

#include "cli/readers/input_error.h"
#include "cli/readers/number_text.h"
#include "cli/readers/shown_text.h"

#include <getopt.h>
#include <lotpick/frontend.h>

#include <charconv>
#include <limits>
#include <string_view>
#include <utility>

namespace lotpick::cli {
namespace {

// The options' codes for getopt_long: the one-letter ones are their letter, the others above any
// character.
enum Code : int {
  kWeightArgument = 1,  // what getopt_long returns for an argument that is no option
  kCount = 'k',
  kWeightsFile = 'w',
  kDelimiter = 'd',
  kHelp = 'h',
  // Counting on from 256 keeps these codes clear of every one-byte character, including the '?'
  // and ':' that getopt_long returns for errors.
  kField = 256,
  kColumnVector,
  kSeed,
  kStream,
  kStreamId,
  kVariates,
  kRepeat,
  kFormat,
  kPrint,
  kTrace,
  kTime,
  kModule,
  kVersion,
  kMethod,
  kThreads,
};

// With a null third member getopt_long returns the code in the fourth, so two names with one code
// are plain synonyms. "h" and "column" need rows of their own: parseOptions refuses abbreviations,
// so --h would not pass as a short form of --help. The all-zero last row is how getopt_long finds
// the end of the table.
constexpr option kLongOptions[] = {
    {"count", required_argument, nullptr, kCount},
    {"weights-file", required_argument, nullptr, kWeightsFile},
    {"field", required_argument, nullptr, kField},
    {"delimiter", required_argument, nullptr, kDelimiter},
    {"column-vector", no_argument, nullptr, kColumnVector},
    {"column", no_argument, nullptr, kColumnVector},  // the option's first name
    {"seed", required_argument, nullptr, kSeed},
    {"stream", no_argument, nullptr, kStream},
    {"stream-id", required_argument, nullptr, kStreamId},
    {"variates", required_argument, nullptr, kVariates},
    {"repeat", required_argument, nullptr, kRepeat},
    {"format", required_argument, nullptr, kFormat},
    {"print", required_argument, nullptr, kPrint},
    {"trace", no_argument, nullptr, kTrace},
    {"time", no_argument, nullptr, kTime},
    {"module", required_argument, nullptr, kModule},
    {"help", no_argument, nullptr, kHelp},
    {"h", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"method", required_argument, nullptr, kMethod},
    {"threads", required_argument, nullptr, kThreads},
    {nullptr, 0, nullptr, 0},
};

// '-': the other arguments (weights) come back in order as code 1, so that none is mistaken for
// an option's value. ':': a missing value is told apart from an unknown option.
constexpr const char* kShortOptions = "-:hk:w:d:";

// A whole number from `least` to the type's largest, written in decimal digits only.
template <class Unsigned>
Unsigned parseUnsigned(std::string_view option, std::string_view text, Unsigned least = 0) {
  Unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  // For an unsigned type from_chars takes no sign, blank or prefix, so "-1" and " 1" fail instead
  // of wrapping or being skipped. `stop != end` catches a tail: "12x" reads 12 and stops at the x.
  // 4294967296 for a 32-bit type sets ec to out of range, and 0 with `least` 1 fails the last
  // test.
  if (text.empty() || ec != std::errc() || stop != end || value < least) {
    throw UsageError("--" + std::string(option) + " takes a whole number from " +
                     std::to_string(least) + " to " +
                     std::to_string(std::numeric_limits<Unsigned>::max()) + ", not '" +
                     shownBytes(text) + "'");
  }
  return value;
}

// --threads as the front-end core judges it: any whole number in decimal digits, with a sign or
// none (one past int64's range capped, as the core caps the others); anything else is refused in
// the core's words.
std::int64_t parseThreads(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  // On overflow from_chars still moves `stop` past all the digits but leaves `value` untouched. So
  // 99999999999999999999 counts as whole here, and the cases below must not use `value` for it.
  const bool whole =
      !text.empty() && stop == end && (ec == std::errc() || ec == std::errc::result_out_of_range);
  // The number is returned unjudged: 0 or -3 passes here and is put to the front-end core later,
  // in checkMethod, together with the method.
  if (whole && ec == std::errc()) {
    return value;
  }
  if (whole && text[0] != '-') {
    return std::numeric_limits<std::int64_t>::max();
  }
  // A whole number that gets this far is negative and below int64's range, hence too few threads;
  // everything else was not a whole number at all.
  const frontend::Failure refused =
      whole ? frontend::threadsRefusal(frontend::Misuse::TooFewThreads, text)
            : frontend::threadsRefusal(frontend::Misuse::ThreadsNotWhole,
                                       "'" + shownBytes(text) + "'");
  throw UsageError("--threads: " + refused.text);
}

// The last --seed wins, so each branch sets the flag: "--seed random --seed 5" must end with the
// flag cleared, or 5 would be ignored. After "--seed 5 --seed random" the 5 stays in `seed`, and
// the flag marks it as still to be drawn.
void setSeed(Options& options, const std::string& value) {
  if (value == "random") {
    options.seedFromEntropy = true;
    return;
  }
  options.seedFromEntropy = false;
  options.seed = parseUnsigned<std::uint64_t>("seed", value);
}

// The value of an option that takes one of two words.
template <class Value>
Value oneOf(std::string_view option, const std::string& text,
            std::pair<std::string_view, Value> first, std::pair<std::string_view, Value> second) {
  // The words are compared exactly, case included: "JSON" is refused for --format.
  if (text == first.first) {
    return first.second;
  }
  if (text == second.first) {
    return second.second;
  }
  throw UsageError("--" + std::string(option) + " takes " + std::string(first.first) + " or " +
                   std::string(second.first) + ", not '" + shownBytes(text) + "'");
}

// One byte that separates CSV fields; a tab may be written as "tab" or "\t". A quote or a line
// end cannot separate fields.
char parseDelimiter(const std::string& text) {
  // The second form is the two characters backslash and t, as a quoted shell argument delivers
  // them; a real tab character passes through the one-byte test below.
  if (text == "tab" || text == "\\t") {
    return '\t';
  }
  // The size counts bytes, so a character of several bytes in UTF-8, such as "é", is refused.
  // Testing the size first also turns away an empty value before text[0] is looked at.
  if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r') {
    throw UsageError(
        "--delimiter takes one character (tab as 'tab' or '\\t'), not a quote or a "
        "line end, not '" +
        shownBytes(text) + "'");
  }
  return text[0];
}

// Each case stores just its own option, and a repeated option replaces the earlier value. `value`
// is empty for options that take none.
void setOption(Options& options, int code, const std::string& value) {
  switch (code) {
    case kCount: {
      // Read as a double, not as a whole number, so that 2.5, -1 and nan can reach the module;
      // only text that is no number stops here.
      const std::optional<double> k = parseNumberArgument(value.c_str());
      if (!k) {
        throw UsageError("-k takes a number (it is passed to the module as given), not '" +
                         shownBytes(value) + "'");
      }
      options.count = *k;
      break;
    }
    case kWeightsFile:
      options.weightsFile = value;
      break;
    case kField:
      options.field = FieldSelector::parse(value);
      break;
    case kDelimiter:
      options.delimiter = parseDelimiter(value);
      break;
    case kColumnVector:
      options.columnVector = true;
      break;
    case kSeed:
      setSeed(options, value);
      break;
    case kStream:
      options.registerStream = true;
      break;
    case kStreamId:
      options.streamId = parseUnsigned<std::uint64_t>("stream-id", value);
      break;
    case kVariates:
      options.variatesFile = value;
      break;
    case kRepeat:
      // The 1 is the least value accepted: it keeps the rule that `repeat` is at least 1.
      options.repeat = parseUnsigned<std::uint32_t>("repeat", value, 1);
      break;
    case kFormat:
      // The type is named because a braced pair gives the compiler nothing to deduce Value from.
      options.format =
          oneOf<Format>("format", value, {"text", Format::Text}, {"json", Format::Json});
      break;
    case kPrint:
      options.print =
          oneOf<Print>("print", value, {"numbers", Print::Numbers}, {"records", Print::Records});
      break;
    case kTrace:
      options.trace = true;
      break;
    case kTime:
      options.time = true;
      break;
    case kModule:
      options.modulePath = value;
      break;
    case kHelp:
      // Parsing goes on after this, so a bad option later on the line still raises its error, and
      // a later --version replaces the help request.
      options.action = Action::Help;
      break;
    case kVersion:
      options.action = Action::Version;
      break;
    case kMethod:
      options.method =
          oneOf<Method>("method", value, {"tree", Method::Tree}, {"keys", Method::Keys});
      break;
    case kThreads:
      options.threads = parseThreads(value);
      break;
    default:
      // Not reached for a code of the option tables, each of which has a case above; parseOptions
      // handles '?', ':' and kWeightArgument itself.
      break;
  }
}

// The hint is there because a weight such as -0.5 begins like an option: getopt_long looks for an
// option letter '0' and reports it as unknown.
[[noreturn]] void unknownOption(std::string_view argument) {
  throw UsageError("unknown option '" + shownBytes(argument) +
                   "' (to give negative weights, put them after --)");
}

// getopt_long takes any unambiguous abbreviation of a long option; lotpick takes the names whole,
// so that a later option cannot change what an abbreviation in a script means.
bool isWholeName(std::string_view argument, const char* name) {
  // substr(2) drops the leading "--", so the caller must pass a long option's argument. "--seed=5"
  // leaves "seed", which matches; "--see=5", which getopt_long resolves to --seed, leaves "see"
  // and does not.
  const std::string_view body = argument.substr(2);
  return body.substr(0, body.find('=')) == name;
}

void addWeight(Options& options, std::string_view argument) {
  // The copy supplies the terminating NUL that parseNumberArgument needs and a string_view does
  // not promise. The whole argument must be one number, so "1,2" is refused, while negative
  // values, inf and nan are stored without any judgement of their range.
  const std::optional<double> weight = parseNumberArgument(std::string(argument).c_str());
  if (!weight) {
    throw UsageError("weight '" + shownBytes(argument) + "' is not a number");
  }
  options.weights.push_back(*weight);
}

// What the method cannot take, by the front-end core's rules, named by the option that asked for
// it. --trace and --module are the command's own: the keys method makes no host call to trace
// and loads no module.
void checkMethod(const Options& options) {
  // Only the method, source and threads are filled in; the other settings keep their defaults, so
  // this asks the core about nothing else.
  frontend::Request settings;
  settings.method =
      options.method == Method::Keys ? frontend::Method::Keys : frontend::Method::Tree;
  settings.source =
      options.streamOption() != nullptr ? frontend::Source::Stream : frontend::Source::Seed;
  settings.threads = options.threads;
  if (const std::optional<frontend::Failure> misuse = frontend::misuseOf(settings)) {
    // `option` must not be null, since a std::string is built from it. The request is marked as a
    // stream just when streamOption() returns a name, so the name is there for a stream refusal;
    // other refusals are put down to --threads.
    const char* option =
        misuse->misuse == frontend::Misuse::KeysTakeNoStream ? options.streamOption() : "--threads";
    throw UsageError(std::string(option) + ": " + misuse->text);
  }
  if (options.method == Method::Keys && options.trace) {
    throw UsageError("--trace: the keys method makes no host call to trace");
  }
  if (options.method == Method::Keys && options.modulePath) {
    throw UsageError("--module: the keys method calls no module to load");
  }
}

// The checks of a run: what each option needs of the others.
void checkRun(const Options& options, bool sawCount) {
  // `count` cannot show this by itself: its default of 0 is also a sample size that may be asked
  // for.
  if (!sawCount) {
    throw UsageError("the sample size is missing: give it with -k K");
  }
  if (options.weightsFile && !options.weights.empty()) {
    throw UsageError("give the weights either on the command line or with -w, not both");
  }
  if (!options.weightsFile && options.weights.empty()) {
    throw UsageError(
        "no weights: give them after the options, or name a file with -w FILE (an empty file "
        "gives an empty w)");
  }
  // An unset optional compares unequal to "-", so this holds only when both were given. Standard
  // input can be read to its end just once, which would leave the second reader nothing.
  if (options.weightsFile == "-" && options.variatesFile == "-") {
    throw UsageError("-w - and --variates - both read standard input: give one of them a file");
  }
  if (options.field && !options.weightsFile) {
    throw UsageError("--field picks a field of a CSV weights file: give the file with -w FILE");
  }
  // With the check before it, this makes --delimiter require -w as well; --print records gets the
  // same chain through --field.
  if (options.delimiter && !options.field) {
    throw UsageError("--delimiter separates the fields of a CSV file: give --field too");
  }
  if (options.print == Print::Records) {
    if (!options.field) {
      throw UsageError("--print records prints records of a CSV file: give --field too");
    }
    if (options.format == Format::Json) {
      throw UsageError("--print records writes CSV records, not JSON: leave out --format json");
    }
  }
}

}  // namespace

// Also serves as the test for any stream option at all, and is wider than streamForm(), which
// leaves --variates out. With --variates and --stream both given, messages name --variates.
const char* Options::streamOption() const {
  if (variatesFile) {
    return "--variates";
  }
  if (registerStream) {
    return "--stream";
  }
  return streamId ? "--stream-id" : nullptr;
}

Options parseOptions(std::span<const char* const> arguments) {
  // getopt_long wants the program's argv: a name first, a null last. It changes none of the
  // strings, and with '-' it does not reorder the pointers either.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>("lotpick"));
  for (const char* argument : arguments) {
    argv.push_back(const_cast<char*>(argument));
  }
  argv.push_back(nullptr);
  // The closing null is not counted: "-k 3 1.5" gives five pointers and an argc of 4.
  const int argc = static_cast<int>(argv.size() - 1);

  Options options;
  bool sawCount = false;
  optind = 0;  // starts getopt_long afresh, also after an earlier parse
  // Keeps getopt_long from printing messages of its own; errors leave here as a UsageError alone.
  opterr = 0;
  for (;;) {
    // Must be taken before the call, which moves optind on: for "-k 3" it goes from 1 to 3, past
    // the value. In a cluster such as "-hk 3" optind stays on the argument until its last letter
    // is read, so `at` is right for both letters.
    const int at = optind == 0 ? 1 : optind;  // the argument that the next option is read from
    // Reset on every round, because getopt_long writes it for long options only; a stale index
    // would put a one-letter option through the whole-name check below.
    int longIndex = -1;
    const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, &longIndex);
    // Returned at the end of the arguments or just after "--".
    if (code == -1) {
      break;
    }
    const std::string_view argument = argv[static_cast<std::size_t>(at)];
    // An abbreviation that fits several long options also comes back as '?'.
    if (code == '?') {
      unknownOption(argument);
    }
    if (code == ':') {
      const std::string_view name = argument.substr(0, argument.find('='));
      throw UsageError(std::string(name) + " needs a value");
    }
    if (code == kWeightArgument) {
      addWeight(options, argument);  // the argument is the weight itself
      continue;
    }
    // Comes before setOption, so an abbreviation stores nothing.
    if (longIndex >= 0 && !isWholeName(argument, kLongOptions[longIndex].name)) {
      unknownOption(argument);
    }
    // optarg is null for an option without a value, and a std::string cannot be built from null.
    setOption(options, code, optarg != nullptr ? optarg : "");
    sawCount |= code == kCount;
  }
  // After "--" every argument is a weight, however it begins.
  for (int i = optind; i < argc; ++i) {
    // For "-k 1 -- -2 3" optind is left at 4, so -2 and 3 are added after any weights read
    // earlier. Without "--" the loop above has used up every argument and nothing is added here.
    addWeight(options, argv[static_cast<std::size_t>(i)]);
  }
  // checkRun goes first, so a missing -k is reported ahead of a clash between the method and other
  // options.
  if (options.action == Action::Run) {
    checkRun(options, sawCount);
    checkMethod(options);
  }
  return options;
}

// Written by hand, not built from kLongOptions or the defaults in Options, so a change to either
// must be repeated here. In a raw literal the \t is printed as typed, and a closing parenthesis
// directly followed by a double quote would end the text early.
std::string helpText() {
  return R"(Usage: lotpick [options] [WEIGHT ...]
Draws a weighted sample without replacement by calling the lotpick module as the
host does, and prints the element numbers drawn: 1-based, element e being the
e-th weight (or CSV record).

  -k, --count K          the sample size, passed to the module as given (2.5,
                         -1, nan reach it)
  -w, --weights-file F   weights from F ("-": standard input): a list of
                         numbers in text, or a .npy file of float64
      --field NAME|N     F is a CSV file: w is its field NAME (named in the
                         header), or field N (from 1) of a file without a
                         header; element e is data record e. A selector of
                         digits alone is a number: name:TEXT names any field
  -d, --delimiter C      the CSV fields are separated by C (default: tab for a
                         .tsv file, else a comma); a tab may be given as tab
                         or \t
      --print numbers|records
                         print the element numbers (default), or with --field
                         the CSV records drawn (header first, records in draw
                         order, an empty line between the records of two
                         calls)
      --column-vector    pass w as an n-by-1 column (default: a 1-by-n row);
                         also --column
      --seed S|random    seed of the stream that the call uses (default 0);
                         random draws one from the system's entropy source and
                         prints "seed: S" on standard error
      --stream           stream form: pass a stream object naming a new stream
                         seeded with S
      --stream-id ID     stream form with a stream object whose StreamID is ID
                         as given
      --variates F       the call's stream replays the variates in F (each in
                         [0, 1])
      --repeat R         make R calls, one output row per call: the tree's calls
                         draw on from the same stream; the keys method's row
                         depends on the weights, K and the seed alone, so each
                         call gives the same row (for timing)
      --format text|json
                         rows as lines of numbers, or a JSON array of rows
      --trace            host events on standard error ("trace: ...")
      --time             the module calls' median and minimum time on standard
                         error
      --module PATH      the plug-in to load (default: the one beside the
                         command)
      --method tree|keys
                         draw with the module's tree (default), or by
                         exponential keys: a row that depends on the weights,
                         K and the seed alone, on any number of threads (no
                         stream, no module: not with --stream, --stream-id,
                         --variates, --trace, --module); keys check every
                         weight also for one weight or K = 0, where the tree
                         gives the module's answer without reading them
      --threads N        the keys method's threads: a whole number of at least 1
                         (more than 4096 count as 4096); by default every core
                         the process may use; the row is the same for every N
  -h, --help             this text
      --version          the version and the module it loads
  --                     ends the options, so that negative weights can follow

Text numbers are read as strtod reads them (hex floats, inf, nan, signed zeros),
separated by spaces or commas, on one line or one a line; # starts a comment.
Ctrl-C ends the run within 0.1 s, whatever it is doing; the rows written are
whole but a last one that the output does not take within 0.03 s, which the
message says is cut.
Exit status: 0 success, 1 an error of the call, the host or the output, 2 a
usage or input error, 130 interrupted (Ctrl-C).
)";
}

}  // namespace lotpick::cli
