// lotpick's front-end core: the one library below the command, the Python package, the R package
// and Dask that decides what a call means. This is its one public header; everything else under
// frontend/ is the library's own. It owns the rules that every front end shares: the choice
// between the tree (the plug-in's exact sequential draw) and the keys method, the refusals of
// options a method does not take, the thread count, the shape rule for weights, k as given, the
// weights checked whole whatever n and k (the module's own answer for n = 1 and k = 0 kept for the
// command's tree alone), the line that names the values behind a refusal, interrupts, the order of
// errors over Dask's chunks, and a row checked before it is handed back. A front end converts its
// language's values into a Request and a Result into its language's row or error, and decides
// nothing else.
//
// Usage from the command (1-based numbers to print, one row per call, Ctrl-C between rows):
//   Session& session = Session::process();
//   if (auto failed = session.load(modulePath)) { report(*failed); }
//   Request request;
//   request.weights = Weights::row(values);     // or Weights::column(values)
//   request.k = k;                              // as parsed; NaN when it is no number
//   request.method = Method::Keys;              // Source::Seed with request.seed for keys
//   const SigintWatch sigint;
//   auto failed = session.callEach(request, repeat, [&](const Result& r) {
//     return write(r.row.indices);             // each index + 1; false ends the calls
//   }, sigint.flag());
//
// Usage from Python (GIL released around the call; the row handed to numpy without a copy):
//   Request request{...};                       // weights: a float64 buffer it keeps alive
//   Result result;
//   { gil_scoped_release unlocked; result = Session::process().call(request, sigint.flag()); }
//   if (result.failure) { raise the class of result.failure->errorKind / kind, with
//                         result.failure->text and, on a line of its own, ->detail; }
//   else { wrap result.row.indices as an int64 array whose base owns result.row.storage; }
//   Streams (newStream, removeStream, ...) may be used from any thread: every Session function
//   takes the one lock itself, so call them with the GIL released too.
//
// Usage from R (1-based indices, R's own interrupt):
//   request.numbering = Numbering::OneBased;    // the detail line counts from 1
//   Result result = Session::process().call(request, &interruptSeen);
//   then integers index + 1 (doubles past 2^31 - 1 elements), or a condition of the failure.
//
// Changes to this header are noted here:
//   SigintWatch added: the SIGINT handler that sets the calls' flag, for the command and Python
//   (Takeover::OverAHandler, with restore() telling whether a SIGINT came, to pass it on).
//   SigintWatch takes Waits and a Hook: the command lets waiting reads and writes fail at Ctrl-C
//   and learns of the signal in a thread of its own; Python and R keep the defaults.
//   failureOf made public: a front end describes a stream function's exception as the core
//   describes a call's, instead of with a copy of its own.
//   threadsRule and threadsRefusal added: the thread count's one wording, for every front end's
//   refusals and help.
//   reportPositions and finishGroup added: the keys of a group of rows, counted by their positions,
//   for sampling within groups.
//   WeightCheck added (Request::weightCheck): the weights checked whole for n = 1 and k = 0 by
//   default, the module's answer for the command's tree. Request::elementName added (Naming moved
//   above Request): a front end's own name for the element a detail line names. ChunkReport's
//   hasNaN became firstNaN, for the NaN's detail line.
//   Groups drawn in the core: sampleGroups, and over partitions reportGroups, combineGroupReports
//   and finishGroups (GroupReports holds arrays by group number, for a front end to carry as
//   arrays). finishReports takes a Naming: Dask's frames name a row by its label.
//   rowsOfFraction added: a fraction's rows, rounded as pandas or dplyr round them.
//   GroupReportsView added: combineGroupReports and finishGroups read reports in place, so that a
//   front end hands them its buffers without a copy.
#pragma once

#include <lotpick/error_kinds.h>

#include <lotpick/keys.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lotpick::frontend {

// Set by a signal handler (or a thread that watches the language's interrupt); read by the call
// at each fill of the tree and at each block of the keys method, and while it waits for the
// session's lock behind another thread's call. The same type as the host's and the keys library's
// flag. A set flag ends the call with FailureKind::Interrupted; the caller clears it.
using InterruptFlag = std::atomic<bool>;

// Ctrl-C for a front end: while it lives, SIGINT sets a flag for the calls to watch, instead of
// whatever it did before, which is put back at the end (or at restore()). One at a time per
// process. It takes SIGINT unless the process ignores it; with Takeover::OverAHandler only when a
// handler of the program's own is installed (Python's), leaving SIGINT ignored or left to the
// system as it is.
class SigintWatch {
 public:
  enum class Takeover { UnlessIgnored, OverAHandler };
  // What a SIGINT does to a read or a write that waits: Restart takes it up again, as the code of
  // an interpreter around the call expects (Python, R); Interrupt lets it fail with EINTR, so that
  // no wait of a program that owns its process (the command) outlasts Ctrl-C.
  enum class Waits { Restart, Interrupt };
  // Called by the handler once the flag is set, in whichever thread took the signal: it must be
  // async-signal-safe (sem_post, write).
  using Hook = void (*)() noexcept;

  explicit SigintWatch(Takeover takeover = Takeover::UnlessIgnored, Waits waits = Waits::Restart,
                       Hook hook = nullptr);
  ~SigintWatch();
  SigintWatch(const SigintWatch&) = delete;
  SigintWatch& operator=(const SigintWatch&) = delete;

  // The flag for the calls; null when SIGINT is not watched.
  [[nodiscard]] const std::atomic<bool>* flag() const noexcept;
  // Puts the previous handling back; returns whether a SIGINT came meanwhile (and clears that).
  bool restore() noexcept;

 private:
  bool installed_ = false;
  std::shared_ptr<void> previous_;  // the struct sigaction that was in place
};

// The largest thread count a request may ask for; more is taken as this many. A larger count is
// capped, not refused: the row never depends on the count, so a capped call gives the row asked
// for, and every count that worked keeps working.
inline constexpr std::int64_t kMostThreads = 4096;

// The thread count's rule, in the one wording of every front end's refusals and help:
// "a whole number of at least 1 (more than 4096 count as 4096)".
std::string threadsRule();

enum class Method {
  Tree,  // the plug-in's exact sequential draw, from a stream
  Keys,  // exponential keys from a counter-based generator: the row depends on w, k, seed alone
};

// Where the tree's variates come from; the keys method takes its seed from it.
enum class Source {
  DefaultStream,  // tree: the two-input form, on the host's default stream as it stands.
                  // keys: a seed drawn from the default stream (so reseeding repeats it).
  Seed,           // tree: the stream form, on a new stream seeded with `seed`, for this request
                  // alone (callEach's calls continue on it). keys: `seed` itself.
  Stream,         // tree: the stream form, naming the registered stream `streamId` (any id: an
                  // unknown one gets the module's or the registry's error). keys: refused.
  Replay,         // tree: the stream form, on a new stream that replays `variates`, for this
                  // request alone. keys: refused.
};

// How the caller numbers elements to its user: the detail line names an element so.
enum class Numbering {
  OneBased,   // "element 3 is the first negative weight: -1" (the command, R)
  ZeroBased,  // "weights[2] is the first negative weight: -1" (Python)
};

// The text that names an element, a group or a row in a refusal, as the front end shows it
// ("row 'x'", "group 'a'"): called on the calling thread, after the draw, only for the one
// refusal made, and only when its detail names one.
using Naming = std::function<std::string(std::uint64_t)>;

// The weights as the caller holds them, read in place and never written. The tree copies them
// into the host's array before the call; the keys method reads them during the call, so a buffer
// that changes meanwhile gives a valid row or an error, never an index out of range.
struct Weights {
  std::span<const double> values;  // n doubles, when `real`
  // The extents in the host's order (rows, columns, ...): a vector is one row or one column once
  // trailing extents of 1 past the second are dropped. Empty means a 1-by-n row.
  std::vector<std::size_t> dims;
  // False for complex numbers, text or objects: refused as InputWType (values unused; dims give
  // the shape, so that a type and a shape fault are reported in the module's order).
  bool real = true;

  static Weights row(std::span<const double> values);
  static Weights column(std::span<const double> values);
  static Weights shaped(std::span<const double> values, std::vector<std::size_t> dims);
  static Weights notReal(std::vector<std::size_t> dims);
};

// What a call makes of its weights where the module reads none: n = 1 and k = 0.
enum class WeightCheck {
  // Checked whole, as for n >= 2 and k >= 1: a negative weight is refused, then a sample larger
  // than the positive weights (a zero single weight with k = 1 is PosWeights; for k = 0 none is
  // too few), then a NaN; only then is the row [0] or empty. The keys method's rule whatever the
  // request says, and every language front end's.
  Whole,
  // The tree gives the module's answer, the weights unread: [0] for n = 1 whatever its weight, the
  // empty row for k = 0 whatever the weights. For the command's tree, which plays the host.
  ModulesAnswer,
};

struct Request {
  Weights weights;
  // The sample size as given: anything that is not one real number is NaN, so that the module's
  // InputKType check decides for both methods.
  double k = 0.0;
  Method method = Method::Tree;
  Source source = Source::DefaultStream;
  std::uint64_t seed = 0;            // Source::Seed
  std::uint64_t streamId = 0;        // Source::Stream
  std::span<const double> variates;  // Source::Replay
  // The keys method's threads: none for every core the process may use; at least 1; more than
  // kMostThreads is taken as kMostThreads. The tree takes none. The row never depends on it.
  std::optional<std::int64_t> threads;
  // The outputs the tree's call asks for (the host's standard error for more than 1).
  int outputCount = 1;
  Numbering numbering = Numbering::OneBased;
  WeightCheck weightCheck = WeightCheck::Whole;
  // The name of the element (0-based) that a refusal's detail line names, as the front end shows
  // it ("row 'x'"); none: as `numbering` names it ("weights[2]", "element 3").
  Naming elementName;
};

enum class FailureKind {
  Refused,          // one of the error kinds (errorKind): the module's or the keys method's
  Misuse,           // the request itself (misuse says which); nothing was called
  StreamGone,       // the stream named is no longer registered ("contextmgr:NullResource")
  StandardError,    // a host standard error, by number
  ReplayExhausted,  // a replay stream ran out of variates
  Interrupted,      // the interrupt flag ended the call
  HostError,        // the host's own failure, or a row that failed its check
  OutOfMemory,      // the call's memory could not be had
  Unknown,          // anything else (cause holds it): no front end expects it
};

enum class Misuse {
  None,
  KeysTakeNoStream,     // Source::Stream or Source::Replay with the keys method
  ThreadsOnlyWithKeys,  // threads given for the tree
  TooFewThreads,        // threads below 1
  ThreadsNotWhole,      // threads that are no whole number (threadsRefusal: a front end's)
};

struct Failure {
  FailureKind kind = FailureKind::Unknown;
  std::optional<kinds::ErrorKind> errorKind;  // for Refused
  Misuse misuse = Misuse::None;               // for Misuse
  // "lotpick:KTooLarge" for a refusal, "contextmgr:NullResource" for a stream gone; else empty.
  std::string identifier;
  std::string text;    // what went wrong and what to change
  std::string detail;  // the line that names the values behind a refusal, or empty
  int number = 0;      // StandardError's number
  // The error that ended the call, when there was one: for a caller that rethrows what it does
  // not know (Unknown). It may come from the plug-in, which the session keeps loaded.
  std::exception_ptr cause;
};

// A drawn row: k distinct 0-based element numbers, each below n, in the order drawn. `storage`
// owns the memory `indices` points into, so a caller may keep the row (as an array's base)
// without a copy; the indices may be rewritten in place.
struct Row {
  std::span<std::int64_t> indices;
  std::shared_ptr<void> storage;
};

struct Result {
  Row row;                         // empty when the call failed
  std::optional<Failure> failure;  // set when the call failed
  double seconds = 0.0;            // the draw itself: the module call or the keys method
};

// The failure for an exception that left one of the session's stream functions (or anything else
// of the host's or the keys library's): described as a call's failure would be. `error` must not
// be null.
Failure failureOf(const std::exception_ptr& error);

// The checks of a request that need neither the weights nor k (the method, its source, the
// threads): the failure a call of it would end with at once, or none. For a front end that checks
// its options before it reads anything.
std::optional<Failure> misuseOf(const Request& request);

// The refusal of a thread count that a Request cannot hold, which the front end saw and names as
// its language shows it: Misuse::ThreadsNotWhole for one that is no whole number ("'2.5'",
// "float"), Misuse::TooFewThreads for a negative one past int64's range. Worded as misuseOf words
// a count below 1: "threads must be <threadsRule()>, not <shown>".
Failure threadsRefusal(Misuse misuse, std::string_view shown);

// The process's one host, the loaded plug-in and the lock that lets one call at a time at it. The
// host is one per process, so there is one session: Session::process(). Every function takes the
// lock itself and may be called from any thread.
class Session {
 public:
  static Session& process();

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Loads the plug-in (once: later loads keep the first, which stays loaded for the life of the
  // process, since errors and rows may come from its code). The failure when the file cannot be
  // loaded (a HostError that names it), or none.
  std::optional<Failure> load(const std::string& path);

  // One call. The tree needs the plug-in loaded; the keys method does not.
  Result call(const Request& request, const InterruptFlag* interrupt = nullptr);

  // `times` calls of one request, each row handed to `each` as it comes: the tree's calls
  // continue on one stream (a new row each call); the keys method gives the same row each call,
  // since its row depends on w, k and the seed alone. Stops at the first failure (returned), when
  // `each` returns false, or when the interrupt flag is set (between two calls: Interrupted).
  // For the tree, `each` runs with the session's lock held: it must not call the session.
  std::optional<Failure> callEach(const Request& request, std::uint32_t times,
                                  const std::function<bool(const Result&)>& each,
                                  const InterruptFlag* interrupt = nullptr);

  // The host's streams. Ids are never 0.
  std::uint64_t newStream(std::uint64_t seed);
  std::uint64_t newReplayStream(std::vector<double> variates);
  bool removeStream(std::uint64_t id);
  void reseedDefaultStream(std::uint64_t seed);
  void replayOnDefaultStream(std::vector<double> variates);
  // A seed for the keys method drawn from the default stream: 52 bits of each of two variates.
  std::uint64_t seedFromDefaultStream();
  // Gives back the memory kept between calls: the host's (the last tree call's scratch blocks and
  // the storage of the last large arrays freed), after a host call running on another thread, and
  // the keys method's kept mappings. A keys call running meanwhile keeps the buffers it holds
  // until it ends; the next release gives those back.
  void releaseMemory();

  // For a fork handler alone: holds the lock across fork() so that the child's host is whole.
  void holdForFork();
  void releaseAfterFork();

 private:
  Session() = default;
};

// Dask's chunks: each chunk call reports its faults as data, and the reduction decides, so the
// error raised is the one the in-memory keys call gives, whatever the chunking and order.
struct ChunkReport {
  std::uint64_t elements = 0;                  // the weights the report covers
  std::optional<std::uint64_t> firstNegative;  // the 0-based number of the first negative weight
  double firstNegativeValue = 0.0;
  std::optional<std::uint64_t> firstNaN;    // the 0-based number of the first NaN weight
  std::uint64_t positives = 0;              // weights above 0
  std::vector<keys::Candidate> candidates;  // the min(k, positives) smallest keys, in order
                                            // (reportBetween: those of its range)
  std::uint64_t below = 0;  // reportBetween: the chunk's keys below the range reported
};

// One chunk (elements offset, offset + 1, ...) under the keys' seed. k as given: when it is no
// valid count, no candidates are kept (the finish refuses it). Throws only for memory and, with
// a set flag, keys::Interrupted.
ChunkReport reportChunk(std::span<const double> chunk, std::uint64_t offset, double k,
                        std::uint64_t seed, std::optional<std::int64_t> threads,
                        const InterruptFlag* interrupt = nullptr);

// The report of the elements at `positions` of a longer weight vector (a group of a frame's rows,
// in any order): element positions[i] has weight weights[i] and the key the whole vector gives it,
// since the key is counted by the position. So a group's k smallest are the same whatever the
// order of its rows, the other groups or the partitioning, and reports of a group's parts combine
// as chunks' do. firstNegative and the candidates are positions; finishGroup draws the row.
ChunkReport reportPositions(std::span<const double> weights,
                            std::span<const std::uint64_t> positions, double k, std::uint64_t seed,
                            const InterruptFlag* interrupt = nullptr);

// Several reports as one (any grouping, any order): the lowest-numbered negative weight and NaN,
// the positives summed, the k smallest candidates.
ChunkReport combineReports(std::span<const ChunkReport> reports, double k,
                           std::optional<std::int64_t> threads);

// The facts of several reports as one, without their candidates.
ChunkReport combineFacts(std::span<const ChunkReport> reports);

// A chunk reported by a range of keys: its facts, as reportChunk gives them, its candidates of key
// in [from, atMost], in increasing order, whatever their number, and the count of its keys below
// `from`; no candidates where a weight is refused. Throws only for memory and, with a set flag,
// keys::Interrupted.
ChunkReport reportBetween(std::span<const double> chunk, std::uint64_t offset, std::uint64_t from,
                          std::uint64_t atMost, std::uint64_t seed,
                          std::optional<std::int64_t> threads,
                          const InterruptFlag* interrupt = nullptr);

// The refusal that finishReports gives for the facts of every chunk, before it looks at a
// candidate, or none: what a caller that draws the row in pieces checks once.
std::optional<Failure> refusalOfFacts(const ChunkReport& all, double k, Numbering numbering,
                                      const Naming& elementName = {});

// The `keep` smallest candidates of the runs (each in increasing order) merged, in order; keep as
// k is given: none where it is no valid count, every one for +inf.
std::vector<keys::Candidate> mergeRuns(std::span<const std::span<const keys::Candidate>> runs,
                                       double keep, std::optional<std::int64_t> threads);

// The element numbers of the candidates of ranks skip .. skip + count - 1 of the runs together:
// one stretch of the row, where the runs hold every candidate of those ranks and their neighbours'
// counts below them are known.
std::vector<std::int64_t> runRanks(std::span<const std::span<const keys::Candidate>> runs,
                                   std::uint64_t skip, std::uint64_t count,
                                   std::optional<std::int64_t> threads);

// What finishReports gives for the combined facts of every chunk (combineFacts) and the chunks'
// runs of candidates, each in increasing order, which together hold the k smallest: the row
// merged from the runs where they are, without a copy of them.
Result finishRuns(const ChunkReport& facts, std::span<const std::span<const keys::Candidate>> runs,
                  double k, std::optional<std::int64_t> threads, Numbering numbering,
                  const Naming& elementName = {});

// What the in-memory keys call on all the weights gives: its refusal (with the detail line), in
// the same order (InputKType, KTooLarge; then NegativeWeight, PosWeights, NaN's
// BinaryTreeAlgorithmFailed, whatever n and k), or the row. The detail line names an element by
// `elementName` where one is given (a frame's row label), else as `numbering` does.
Result finishReports(const ChunkReport& all, double k, std::optional<std::int64_t> threads,
                     Numbering numbering, const Naming& elementName = {});

// What finishReports gives for a group's combined report, in positions: the row's numbers lie
// below `rows` (the frame's), and a group of one row of positive weight gives that row,
// `firstPosition`, for k = 1.
Result finishGroup(const ChunkReport& group, std::uint64_t firstPosition, std::uint64_t rows,
                   double k, std::optional<std::int64_t> threads, Numbering numbering);

// Groups of a frame's rows, drawn by keys. A front end turns its labels into group numbers
// 0 .. count - 1 by its own ecosystem's grouping (the numbers' order is the order the groups come
// back in) and hands the core the numbers; the core draws each group's rows, the k smallest keys
// among them, each row's key counted by its position in the frame (elementKey of the row's weight
// and position), so the rows depend neither on the groups' order nor on the partitioning, and a
// group's rows are those that reportPositions and finishGroup give for it. Positions are 0-based
// rows of the frame.
//
// Usage (Python; R alike with Numbering::OneBased and its own names):
//   GroupRequest request;
//   request.weights = w;  request.group = numbers;  request.groups = count;
//   request.size.k = 10;                             // or request.size.fraction = 0.1
//   request.seed = seed;  request.numbering = Numbering::ZeroBased;
//   request.groupName = [&](std::uint64_t g) { return "group '" + label(g) + "'"; };
//   GroupResult result = sampleGroups(request, sigint.flag());
//   result.rows.indices: group 0's positions, then group 1's, ...; result.ends[g]: where g's end.
inline constexpr std::int64_t kNoGroup = -1;  // a row in no group (a missing label dropped)

// What a group smaller than its size gives.
enum class SmallGroup {
  Refuse,      // refused as KTooLarge, naming the group (pandas' rule)
  WholeGroup,  // its rows of positive weight, however few (dplyr's rule: the size is capped at
               // the count of the group's rows of positive weight)
};

// How a fraction of a group's rows becomes a count.
enum class Rounding {
  HalfEven,  // round(fraction * rows), ties to even (pandas)
  Down,      // floor(fraction * rows) (dplyr)
};

// The rows that `fraction` (not negative, not NaN) of `rows` rows asks for, rounded as `rounding`
// says: the one rounding of a fraction for every front end, of a group's rows or of a whole
// frame's. 2^64 - 1 stands for a count past any count of rows.
std::uint64_t rowsOfFraction(double fraction, std::uint64_t rows, Rounding rounding);

// Each group's size: k rows, or a fraction of its rows (all its rows, whatever their weight) when
// `fraction` is set, in which case k is not read. k as given: NaN when it is no number; a
// negative, fractional or NaN k, or a negative or NaN fraction, is refused as InputKType. +inf
// (as k or as a fraction of a group that has rows) asks for every row.
struct GroupSize {
  double k = 0.0;
  std::optional<double> fraction;
  Rounding rounding = Rounding::HalfEven;
  SmallGroup small = SmallGroup::Refuse;
};

struct GroupRequest {
  std::span<const double> weights;      // one per row of the frame
  std::span<const std::int64_t> group;  // one per row: its group number, or kNoGroup
  std::uint64_t groups = 0;             // the count of group numbers
  GroupSize size;
  std::uint64_t seed = 0;  // the keys' seed
  // Threads as a keys Request takes them (none: every core; below 1 refused as TooFewThreads).
  // The rows are bucketed in pieces and the groups selected in shares across them; the rows
  // drawn never depend on the count.
  std::optional<std::int64_t> threads;
  Numbering numbering = Numbering::OneBased;
  Naming groupName;  // none: "group <number>" in the request's numbering
  Naming rowName;    // none: the element as the numbering names it ("weights[5]", "element 6")
};

struct GroupResult {
  // The positions drawn: group 0's rows first, each group's in the order drawn.
  Row rows;
  // ends[g]: where group g's rows end in `rows` (group g holds rows[ends[g - 1] .. ends[g])).
  std::vector<std::uint64_t> ends;
  std::optional<Failure> failure;            // set when the call failed
  std::optional<std::uint64_t> failedGroup;  // the group the refusal is of, when it is one's
};

// Every group's rows. Refusals in this order: TooFewThreads; InputKType of the size; a negative
// weight in any group's rows (the lowest position's, as pandas refuses a frame with one before it
// looks at a group); then the first group, in number order, that fails, with its refusal in the
// order of a call (KTooLarge for a group smaller than its size under SmallGroup::Refuse,
// PosWeights, NaN's BinaryTreeAlgorithmFailed); the text names the group and the detail line the
// row. A group's
// weights are checked whole whatever its size (k = 0 and one-row groups included). A group number
// that is neither kNoGroup nor below `groups`, or weights and group numbers of different counts,
// are a HostError. Costs one pass over the rows to count the groups' rows and one to bucket them
// with their keys (a counting sort: 16 bytes a row of memory), then O(m) per group of m rows.
GroupResult sampleGroups(const GroupRequest& request, const InterruptFlag* interrupt = nullptr);

// The same drawn over partitions (Dask's): each partition reports its groups (numbered within it),
// the reports are combined under a mapping of each partition's numbers to the whole's, and the
// finish draws. Rows are those of sampleGroups on the whole frame.
inline constexpr std::uint64_t kNoPosition = ~std::uint64_t{0};
// A groups' report read in place: the arrays of a GroupReports, or a front end's own buffers (a
// pickled report's numpy arrays), which the view reads without a copy and must outlive it.
struct GroupReportsView {
  std::span<const std::uint64_t> rows;
  std::span<const std::uint64_t> positives;
  std::span<const std::uint64_t> firstNegative;
  std::span<const double> firstNegativeValue;
  std::span<const std::uint64_t> firstNaN;
  std::span<const std::uint64_t> ends;
  std::span<const keys::Candidate> candidates;
  std::uint64_t keep = 0;
};
struct GroupReports {
  // By the partition's (or the whole's) group number:
  std::vector<std::uint64_t> rows;           // the group's rows
  std::vector<std::uint64_t> positives;      // its rows of positive weight
  std::vector<std::uint64_t> firstNegative;  // the position of its first negative weight
  std::vector<double> firstNegativeValue;    //   (kNoPosition for none), and that weight
  std::vector<std::uint64_t> firstNaN;       // the position of its first NaN weight, or kNoPosition
  std::vector<std::uint64_t> ends;  // group g's candidates: candidates[ends[g - 1] .. ends[g])
  // Each group's min(keep, positives) smallest candidates (positions), in increasing order; none
  // for a group with a negative or NaN weight, which the finish refuses whatever its keys.
  std::vector<keys::Candidate> candidates;
  // The most candidates a group keeps: k, or every one when the size is a fraction (a group's
  // count is known only at the finish: O(rows) memory then).
  std::uint64_t keep = 0;

  [[nodiscard]] GroupReportsView view() const;
};
// The report of one run of rows (positions offset, offset + 1, ...), with its own group numbers.
// Throws only for memory, a group number out of range (std::invalid_argument) and, with a set
// flag, keys::Interrupted.
GroupReports reportGroups(std::span<const double> weights, std::span<const std::int64_t> group,
                          std::uint64_t groups, std::uint64_t offset, const GroupSize& size,
                          std::uint64_t seed, const InterruptFlag* interrupt = nullptr);
// parts[i]'s group g is the whole's group mapping[i][g] (below `groups`). The parts must have been
// reported for one size (the same keep); otherwise, or for a mapping out of range, throws
// std::invalid_argument. Reads each part's candidates in place and writes only the kept ones: its
// memory is the result's and 16 bytes per group of each part.
GroupReports combineGroupReports(std::span<const GroupReportsView> parts,
                                 std::span<const std::span<const std::int64_t>> mapping,
                                 std::uint64_t groups, std::optional<std::int64_t> threads);
// The rows from the whole's reports, of a frame of `rows` rows, under the rules of `rules` (its
// size, threads, numbering and names; its weights, group numbers and seed are not read), with
// sampleGroups' refusals.
GroupResult finishGroups(const GroupReportsView& all, std::uint64_t rows, const GroupRequest& rules,
                         const InterruptFlag* interrupt = nullptr);

}  // namespace lotpick::frontend
