#include "cli/run_command.h"

#include "cli/call_times.h"
#include "cli/error_report.h"
#include "cli/keys_calls.h"
#include "cli/module_path.h"
#include "cli/readers/input_error.h"
#include "cli/readers/number_file.h"
#include "cli/row_writer.h"
#include "cli/trace_observer.h"

#include <zelhost/arrays.h>
#include <zelhost/call.h>
#include <zelhost/host_errors.h>
#include <zelhost/module_loader.h>
#include <zelhost/observer.h>
#include <zelhost/streams.h>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace lotpick::cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailed = 1;
constexpr int kInputError = 2;

// The call's random stream, made as the options say. Returns the stream id that the stream
// object carries in the stream form (unused in the two-input form).
std::uint64_t setUpStream(const Options& options, const std::vector<double>* variates) {
  std::shared_ptr<randstream> stream;
  if (variates != nullptr) {
    stream = zel::host::makeReplayStream(*variates);
  }
  std::uint64_t id = 0;
  if (options.registerStream) {
    id = zel::host::registerStream(stream ? stream : zel::host::makeMersenneStream(options.seed));
  } else if (stream) {
    zel::host::setDefaultStream(stream);
  } else {
    zel::host::reseedDefaultStream(options.seed);
  }
  // --stream-id names the stream as given, whether or not it names the one registered above.
  return options.streamId.value_or(id);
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

// Read in place and never moved: `csv` points into `weightsBytes`, whose bytes a move of a short
// string would not keep where they are.
struct Inputs {
  Inputs() = default;
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;

  std::string weightsBytes;  // a CSV file's bytes
  std::optional<CsvField> csv;
  std::vector<double> weights;
  std::optional<std::vector<double>> variates;
};

// -d as given; without it a .tsv file's fields are separated by tabs, any other's by commas.
char csvDelimiter(const Options& options) {
  const std::string& path = *options.weightsFile;
  return options.delimiter.value_or(path.ends_with(".tsv") ? '\t' : ',');
}

void readInputs(Options& options, Inputs& inputs) {
  if (options.field) {
    const std::string name = displayName(*options.weightsFile);
    inputs.weightsBytes = readWholeFile(*options.weightsFile);
    try {
      inputs.csv = readCsvField(inputs.weightsBytes, name, *options.field,
                                options.print == Print::Records, csvDelimiter(options));
    } catch (const std::bad_alloc&) {
      refuseTooLarge(name);
    }
    inputs.weights = std::move(inputs.csv->values);
  } else if (options.weightsFile) {
    inputs.weights = readNumberFile(*options.weightsFile);
  } else {
    inputs.weights = std::move(options.weights);
  }
  if (options.variatesFile) {
    inputs.variates = readNumberFile(*options.variatesFile, NumberRange::UnitInterval);
  }
}

// Makes the calls on one stream, writing each call's row as it returns; returns the error of the
// call that failed, which ends the calls, or null. A failed write ends the calls too.
std::exception_ptr runCalls(const Options& options, const Inputs& inputs,
                            zel::host::EntryPoint entry, RowWriter& rows, CallTimes& times) {
  const std::uint64_t streamId =
      setUpStream(options, inputs.variates ? &*inputs.variates : nullptr);
  const zel::host::ArrayPtr w = options.columnVector ? zel::host::makeDoubleColumn(inputs.weights)
                                                     : zel::host::makeDoubleRow(inputs.weights);
  const zel::host::ArrayPtr k = zel::host::makeDoubleScalar(options.count);
  const zel::host::ArrayPtr streamObject =
      options.streamForm() ? zel::host::makeStreamObject(streamId) : nullptr;
  std::vector<const vxArray*> callInputs;
  if (streamObject) {
    callInputs.push_back(streamObject.get());
  }
  callInputs.push_back(w.get());
  callInputs.push_back(k.get());

  TraceObserver tracer;
  const ObserverScope scope(options.trace ? &tracer : nullptr);
  for (std::uint32_t call = 0; call < options.repeat && !rows.failed(); ++call) {
    const auto start = std::chrono::steady_clock::now();
    const zel::host::CallOutcome outcome = zel::host::callModule(entry, 1, callInputs);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (outcome.error) {
      return outcome.error;
    }
    if (!outcome.output) {
      throw zel::host::HostError("the module returned without an output");
    }
    if (options.time) {
      times.add(elapsed.count());  // the calls that returned: a failed one would blur them
    }
    rows.write(zel::host::doublesOf(outcome.output.get()));
  }
  return nullptr;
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

}  // namespace

int runCommand(Options options) {
  Inputs inputs;
  try {
    readInputs(options, inputs);
  } catch (const InputError& e) {
    std::fprintf(stderr, "lotpick: %s\n", e.what());
    return kInputError;
  }

  // The module stays loaded until its error has been reported and released: an error object
  // that the module threw may have its destructor in the module's own code.
  std::optional<zel::host::LoadedModule> module;
  std::exception_ptr failure;
  RowWriter rows(stdout, options.format, options.print == Print::Records ? &*inputs.csv : nullptr);
  CallTimes times;
  try {
    if (options.seedFromEntropy) {
      options.seed = entropySeed();
      // Before any row, so that the run can be repeated with --seed N even if it fails.
      std::fprintf(stderr, "seed: %" PRIu64 "\n", options.seed);
    }
    if (options.method == Method::Keys) {
      failure = runKeysCalls(options, inputs.weights, rows, times);
    } else {
      module.emplace(loadablePath(options.modulePath.value_or(defaultModulePath())));
      failure = runCalls(options, inputs, module->entry(), rows, times);
    }
  } catch (...) {
    // Loading the module or setting up the call failed: a host error, reported like a call's.
    failure = std::current_exception();
  }

  // The rows of the calls that returned are out; the error of the one that did not follows.
  rows.finish();
  if (options.time) {
    std::fputs(times.report().c_str(), stderr);
  }
  int status = failure ? reportCallError(failure) : kSuccess;
  if (failure) {
    printFailureDetail(failure, inputs.weights, options.count);
  }
  if (rows.failed()) {
    std::fprintf(stderr, "lotpick: cannot write the rows to standard output: %s\n",
                 std::strerror(rows.writeErrno()));
    status = kFailed;
  }
  return status;
}

}  // namespace lotpick::cli
