#include "cli/run_command.h"

#include "cli/call_times.h"
#include "cli/error_report.h"
#include "cli/interrupt_watch.h"
#include "cli/keys_stream.h"
#include "cli/module_path.h"
#include "cli/readers/input_error.h"
#include "cli/readers/number_file.h"
#include "cli/row_writer.h"
#include "cli/trace_observer.h"

#include <lotpick/frontend.h>
#include <zelhost/host_errors.h>
#include <zelhost/observer.h>

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lotpick::cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailed = 1;
constexpr int kInputError = 2;

// The tree's random stream, made as the options say. Returns the stream id that the stream
// object carries in the stream form (unused in the two-input form).
std::uint64_t setUpStream(const Options& options, const std::vector<double>* variates) {
  frontend::Session& session = frontend::Session::process();
  std::uint64_t id = 0;
  if (options.registerStream) {
    id = variates != nullptr ? session.newReplayStream(*variates) : session.newStream(options.seed);
  } else if (variates != nullptr) {
    session.replayOnDefaultStream(*variates);
  } else {
    session.reseedDefaultStream(options.seed);
  }
  // --stream-id names the stream as given, whether or not it names the one registered above.
  return options.streamId.value_or(id);
}

// The calls that the options ask for, as the front-end core's request: the tree on the stream
// set up for it, or the keys method under --seed.
frontend::Request requestOf(const Options& options, const std::vector<double>& weights,
                            const std::vector<double>* variates) {
  frontend::Request request;
  request.weights =
      options.columnVector ? frontend::Weights::column(weights) : frontend::Weights::row(weights);
  request.k = options.count;
  request.threads = options.threads;
  request.numbering = frontend::Numbering::OneBased;
  if (options.method == Method::Keys) {
    request.method = frontend::Method::Keys;
    request.source = frontend::Source::Seed;
    request.seed = options.seed;
    return request;
  }
  // The command plays the host: its tree gives the module's own answer for n = 1 and k = 0.
  request.weightCheck = frontend::WeightCheck::ModulesAnswer;
  const std::uint64_t streamId = setUpStream(options, variates);
  if (options.streamForm()) {
    request.source = frontend::Source::Stream;
    request.streamId = streamId;
  }
  return request;
}

// Removes the observer when the calls are over, however they end.
class ObserverScope {
 public:
  explicit ObserverScope(zel::host::CallObserver* observer)
      : previous_(observer != nullptr ? zel::host::setObserver(observer) : nullptr),
        active_(observer != nullptr) {}
  ~ObserverScope() {
    if (active_) {
      zel::host::setObserver(previous_);
    }
  }
  ObserverScope(const ObserverScope&) = delete;
  ObserverScope& operator=(const ObserverScope&) = delete;

 private:
  zel::host::CallObserver* previous_;
  bool active_;
};

// Never moved: the records of `csv` point into `recordBytes`, whose bytes a move of a short
// string would not keep where they are.
struct Inputs {
  Inputs() = default;
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;

  std::string headerBytes;  // with --print records: the CSV header as written
  std::string recordBytes;  // and the data records as written, one after another
  std::optional<CsvField> csv;
  std::vector<double> weights;
  std::optional<std::vector<double>> variates;
};

// -d as given; without it a .tsv file's fields are separated by tabs, any other's by commas.
char csvDelimiter(const Options& options) {
  const std::string& path = *options.weightsFile;
  return options.delimiter.value_or(path.ends_with(".tsv") ? '\t' : ',');
}

// A CSV field read a block at a time, as the keys drawn while reading read it, so that the file is
// never held whole (and a record that never ends is refused at its bound): only the values and,
// with --print records, the records themselves are kept.
void readCsvInputs(const Options& options, Inputs& inputs) {
  const bool withRecords = options.print == Print::Records;
  std::vector<std::size_t> recordEnds;  // where each record ends in recordBytes
  inputs.csv.emplace();
  if (withRecords) {
    // The records of a regular file fit in its size: reserved at once, they are never copied
    // to a larger buffer, so the peak stays that of the file held whole.
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(*options.weightsFile, unknown);
    if (!unknown) {
      try {
        inputs.recordBytes.reserve(size);
      } catch (const std::bad_alloc&) {
        refuseTooLarge(displayName(*options.weightsFile));
      }
    }
  }
  forEachCsvBlock(*options.weightsFile, *options.field, withRecords, csvDelimiter(options),
                  [&](const CsvField& block) {
                    inputs.weights.insert(inputs.weights.end(), block.values.begin(),
                                          block.values.end());
                    if (!withRecords) {
                      return;
                    }
                    if (inputs.headerBytes.empty()) {
                      inputs.headerBytes = block.header;
                    }
                    for (const std::string_view record : block.records) {
                      inputs.recordBytes += record;
                      recordEnds.push_back(inputs.recordBytes.size());
                    }
                  });
  // The records' bytes are all read, so they stay where they are from here on.
  const std::string_view bytes = inputs.recordBytes;
  inputs.csv->header = inputs.headerBytes;
  try {
    inputs.csv->records.reserve(recordEnds.size());
  } catch (const std::bad_alloc&) {
    refuseTooLarge(displayName(*options.weightsFile));
  }
  std::size_t start = 0;
  for (const std::size_t end : recordEnds) {
    inputs.csv->records.push_back(bytes.substr(start, end - start));
    start = end;
  }
}

void readInputs(Options& options, Inputs& inputs) {
  if (options.field) {
    readCsvInputs(options, inputs);
  } else if (options.weightsFile) {
    inputs.weights = readNumberFile(*options.weightsFile);
  } else {
    inputs.weights = std::move(options.weights);
  }
  if (options.variatesFile) {
    inputs.variates = readNumberFile(*options.variatesFile, NumberRange::UnitInterval);
  }
}

// Makes the calls, writing each call's row as it returns; returns the failure of the call that
// failed, which ends the calls, or none. A failed write ends the calls too, and so does Ctrl-C: a
// call under way sees it and returns, a row being written is finished or cut.
std::optional<frontend::Failure> runCalls(const Options& options, const Inputs& inputs,
                                          RowWriter& rows, CallTimes& times,
                                          const InterruptWatch& interrupts) {
  const frontend::Request request =
      requestOf(options, inputs.weights, inputs.variates ? &*inputs.variates : nullptr);
  TraceObserver tracer;
  const ObserverScope scope(options.trace ? &tracer : nullptr);
  std::vector<double> numbers;  // reused for each row
  return frontend::Session::process().callEach(
      request, options.repeat,
      [&](const frontend::Result& result) {
        if (options.time) {
          times.add(result.seconds);
        }
        numbers.resize(result.row.indices.size());
        for (std::size_t j = 0; j < numbers.size(); ++j) {
          numbers[j] = static_cast<double>(result.row.indices[j] + 1);
        }
        rows.write(numbers);
        return !rows.failed() && !rows.halted();
      },
      interrupts.flag());
}

// --seed random: 64 bits from the system's entropy source.
std::uint64_t entropySeed() {
  std::uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
    throw zel::host::HostError(std::string("no seed from the system's entropy source: ") +
                               std::strerror(errno));
  }
  return seed;
}

// What ends every run: the rows of the calls that returned are out; the failure of the one that
// did not follows, then the timings. Ctrl-C at any moment before, a SIGINT during the last row
// too, ends the run with 130 and a message that says how the output stands. Returns the exit
// status.
int endRun(const Options& options, RowWriter& rows, const CallTimes& times,
           const std::optional<frontend::Failure>& failure, InterruptWatch& interrupts) {
  interrupts.claimOutput();  // for good: the output is over
  rows.finish();
  if (options.time) {
    std::fputs(times.report().c_str(), stderr);
  }
  const bool interrupted =
      interrupts.interrupted() || (failure && failure->kind == frontend::FailureKind::Interrupted);
  int status = kSuccess;
  if (failure && failure->kind != frontend::FailureKind::Interrupted) {
    status = reportFailure(*failure);
  }
  if (interrupted) {
    const std::string_view message = interruptedMessage(rows.end());
    std::fwrite(message.data(), 1, message.size(), stderr);
    status = kInterruptedStatus;
  }
  if (rows.failed()) {
    std::fprintf(stderr, "lotpick: cannot write the rows to standard output: %s\n",
                 std::strerror(rows.writeErrno()));
    status = kFailed;
  }
  return status;
}

// --seed random: the seed taken and printed before any row, so that the run can be repeated with
// --seed N even if it fails.
void takeEntropySeed(Options& options) {
  if (options.seedFromEntropy) {
    options.seed = entropySeed();
    std::fprintf(stderr, "seed: %" PRIu64 "\n", options.seed);
  }
}

// A run that Ctrl-C ended.
frontend::Failure interruptedRun() {
  frontend::Failure failure;
  failure.kind = frontend::FailureKind::Interrupted;
  return failure;
}

// The keys method on a weights file: drawn while the file is read, so the file is never held.
// Its row depends on the weights, k and the seed alone, so each of --repeat's calls writes it
// again; --time counts its one draw, which the reading is part of.
int runWhileReading(Options options, InterruptWatch& interrupts) {
  std::optional<frontend::Failure> failure;
  StreamedRow drawn;
  try {
    takeEntropySeed(options);
    try {
      drawn = drawWhileReading(options, interrupts.flag());
    } catch (const keys::Interrupted&) {
      failure = interruptedRun();
    }
  } catch (const InputError& e) {
    std::fprintf(stderr, "lotpick: %s\n", e.what());
    return kInputError;
  } catch (const zel::host::HostError& e) {
    failure = frontend::Failure{};
    failure->kind = frontend::FailureKind::HostError;
    failure->text = e.what();
  }
  if (!failure) {
    failure = drawn.result.failure;
  }
  // With records, the row's own records in draw order stand for it: element j of the row is
  // record j of these.
  CsvField records;
  records.header = drawn.header;
  records.records.assign(drawn.records.begin(), drawn.records.end());
  RowWriter rows(STDOUT_FILENO, options.format,
                 options.print == Print::Records ? &records : nullptr, &interrupts);
  CallTimes times;
  if (!failure) {
    const std::span<const std::int64_t> indices = drawn.result.row.indices;
    std::vector<double> numbers(indices.size());
    for (std::size_t j = 0; j < numbers.size(); ++j) {
      numbers[j] = options.print == Print::Records ? static_cast<double>(j + 1)
                                                   : static_cast<double>(indices[j] + 1);
    }
    times.add(drawn.result.seconds);
    // Ctrl-C ends the rows between two of them, as it ends the calls.
    for (std::uint32_t call = 0; call < options.repeat && !rows.failed() && !rows.halted();
         ++call) {
      if (interrupts.interrupted()) {
        failure = interruptedRun();
        break;
      }
      rows.write(numbers);
    }
  }
  return endRun(options, rows, times, failure, interrupts);
}

}  // namespace

int runCommand(Options options) {
  // Ctrl-C is watched from before the input is read to the end of the output.
  InterruptWatch interrupts;
  if (drawsWhileReading(options)) {
    return runWhileReading(std::move(options), interrupts);
  }
  Inputs inputs;
  try {
    readInputs(options, inputs);
  } catch (const InputError& e) {
    std::fprintf(stderr, "lotpick: %s\n", e.what());
    return kInputError;
  }

  std::optional<frontend::Failure> failure;
  RowWriter rows(STDOUT_FILENO, options.format,
                 options.print == Print::Records ? &*inputs.csv : nullptr, &interrupts);
  CallTimes times;
  try {
    takeEntropySeed(options);
    if (options.method == Method::Tree) {
      // Loaded for the rest of the process: an error from the module may have its destructor in
      // the module's own code.
      failure = frontend::Session::process().load(
          loadablePath(options.modulePath.value_or(defaultModulePath())));
    }
    if (!failure) {
      failure = runCalls(options, inputs, rows, times, interrupts);
    }
  } catch (const zel::host::HostError& e) {
    // Setting up the run failed (no seed from the system, a module path that cannot be made):
    // reported like a call's failure.
    failure = frontend::Failure{};
    failure->kind = frontend::FailureKind::HostError;
    failure->text = e.what();
  }

  return endRun(options, rows, times, failure, interrupts);
}

}  // namespace lotpick::cli
