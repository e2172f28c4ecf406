// The command line of lotpick: what it asks for, parsed and checked before anything is read.
#pragma once

#include "cli/readers/csv_field.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lotpick::cli {

enum class Action { Run, Help, Version };
enum class Format { Text, Json };
// What a row prints: the element numbers drawn, or (with --field) the records they stand for.
enum class Print { Numbers, Records };
// How the row is drawn: by the module's tree, or by the keys method (no module call, no stream).
enum class Method { Tree, Keys };

struct Options {
  Action action = Action::Run;
  double count = 0.0;                      // -k: passed to the module as given
  std::vector<double> weights;             // from the command line
  std::optional<std::string> weightsFile;  // -w (exclusive with command-line weights)
  std::optional<FieldSelector> field;      // --field: the weights file is CSV, w is this field
  std::optional<char> delimiter;           // -d: the CSV file's field separator, if given
  bool columnVector = false;               // w as n-by-1 instead of 1-by-n
  std::uint64_t seed = 0;
  bool seedFromEntropy = false;             // --seed random: `seed` is drawn when the run starts
  bool registerStream = false;              // --stream: a new registered stream
  std::optional<std::uint64_t> streamId;    // --stream-id: the id the stream object carries
  std::optional<std::string> variatesFile;  // the call's stream replays these
  std::uint32_t repeat = 1;                 // calls on the same stream, at least 1
  Format format = Format::Text;
  Print print = Print::Numbers;
  bool trace = false;
  bool time = false;
  std::optional<std::string> modulePath;
  Method method = Method::Tree;
  std::optional<std::int64_t> threads;  // --threads as given: the front-end core's rules decide

  // The stream's options that name one: --variates, --stream, --stream-id, in that order; null
  // when none is given.
  [[nodiscard]] const char* streamOption() const;

  // The stream form: the module's first input is a stream object.
  [[nodiscard]] bool streamForm() const { return registerStream || streamId.has_value(); }
};

// Parses the arguments after the program name. A bad command line raises a UsageError that says
// what to change. Help and version requests are returned without the checks of a run.
Options parseOptions(std::span<const char* const> arguments);

// The text of --help.
std::string helpText();

}  // namespace lotpick::cli
