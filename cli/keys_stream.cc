#include "cli/keys_stream.h"

#include "cli/readers/csv_field.h"
#include "cli/readers/number_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <unordered_map>

namespace lotpick::cli {
namespace {

// The weights read so far, as the chunk calls see them: the combined report of every block and,
// with records, the record of each candidate.
class CandidateKeeper {
 public:
  CandidateKeeper(const Options& options, const frontend::InterruptFlag* interrupt)
      : options_(options), interrupt_(interrupt) {}

  // Step 1: the block's own report, under the row's seed, counted from the elements before it.
  // Step 2: merged with the report so far, keeping the k smallest candidates of the two: O(k).
  void add(std::span<const double> block) {
    if (block.empty()) {
      return;
    }
    frontend::ChunkReport report = frontend::reportChunk(
        block, all_.elements, options_.count, options_.seed, options_.threads, interrupt_);
    const std::array<frontend::ChunkReport, 2> both{std::move(all_), std::move(report)};
    all_ = frontend::combineReports(both, options_.count, options_.threads);
    // A Ctrl-C after the block's last keys ends the reading here, before the next block.
    if (interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed)) {
      throw keys::Interrupted();
    }
  }

  // Step 3, with records: each candidate of the block keeps its record; a record whose element
  // is no candidate any more goes. So at most k records are held.
  void addRecords(const CsvField& block) {
    if (header_.empty()) {
      header_ = block.header;
    }
    const std::uint64_t first = all_.elements - block.values.size();
    std::unordered_map<std::uint64_t, std::string> kept;
    kept.reserve(all_.candidates.size());
    const auto keep = [&](std::uint64_t index) {
      if (index >= first) {
        kept.emplace(index, block.records[index - first]);
      } else if (const auto found = records_.find(index); found != records_.end()) {
        kept.emplace(index, std::move(found->second));
      }
    };
    for (const keys::Candidate& candidate : all_.candidates) {
      keep(candidate.index);
    }
    records_ = std::move(kept);
  }

  // Step 4: the row of all the weights, as the in-memory call gives it.
  StreamedRow finish() {
    StreamedRow row;
    row.result = frontend::finishReports(all_, options_.count, options_.threads,
                                         frontend::Numbering::OneBased);
    if (options_.print == Print::Records && !row.result.failure) {
      row.header = header_;
      for (const std::int64_t index : row.result.row.indices) {
        row.records.push_back(std::move(records_.at(static_cast<std::uint64_t>(index))));
      }
    }
    return row;
  }

 private:
  const Options& options_;
  const frontend::InterruptFlag* interrupt_;
  frontend::ChunkReport all_;
  std::string header_;
  std::unordered_map<std::uint64_t, std::string> records_;
};

// -d as given; without it a .tsv file's fields are separated by tabs, any other's by commas.
char csvDelimiter(const Options& options) {
  const std::string& path = *options.weightsFile;
  return options.delimiter.value_or(path.ends_with(".tsv") ? '\t' : ',');
}

}  // namespace

bool drawsWhileReading(const Options& options) {
  // --time with --repeat times calls on the weights in memory, one draw each.
  return options.method == Method::Keys && options.weightsFile.has_value() &&
         !(options.time && options.repeat > 1);
}

StreamedRow drawWhileReading(const Options& options, const frontend::InterruptFlag* interrupt,
                             std::size_t chunkNumbers) {
  const auto start = std::chrono::steady_clock::now();
  CandidateKeeper keeper(options, interrupt);
  if (options.field) {
    const bool withRecords = options.print == Print::Records;
    forEachCsvBlock(*options.weightsFile, *options.field, withRecords, csvDelimiter(options),
                    [&](const CsvField& block) {
                      keeper.add(block.values);
                      if (withRecords) {
                        keeper.addRecords(block);
                      }
                    });
  } else {
    // A block of text holds some 10^5 numbers; gathered into chunks, each chunk's keys are made
    // on every thread at once, and the candidates are merged a tenth as often.
    std::vector<double> chunk;
    chunk.reserve(chunkNumbers);
    forEachNumberBlock(*options.weightsFile, NumberRange::Any, [&](std::span<const double> block) {
      if (chunk.size() + block.size() > chunkNumbers) {
        keeper.add(chunk);
        chunk.clear();
      }
      if (block.size() >= chunkNumbers) {
        keeper.add(block);  // a .npy file, in one block
      } else {
        chunk.insert(chunk.end(), block.begin(), block.end());
      }
    });
    keeper.add(chunk);
  }
  StreamedRow row = keeper.finish();
  row.result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return row;
}

}  // namespace lotpick::cli
