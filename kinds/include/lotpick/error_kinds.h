// lotpick's error kinds: the refusals that a call of either sampler ends with, each with its name,
// its catalog identifier and its text. They are written once, in kinds/error_kinds.tsv; the build
// generates the lists that this header and the host's catalog include, and the Python and R
// packages' class lists. This header needs neither the host library nor Boost.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace lotpick::kinds {

// In the order of the file; the values are not stable across versions, the names are.
enum class ErrorKind {
#define LOTPICK_ERROR_KIND(Name) Name,
#include <kinds/kind_names.inc>
#undef LOTPICK_ERROR_KIND
};

// Whether an input was of the wrong type (Python raises a TypeError) or had a refused value.
enum class Fault { Type, Value };

struct KindEntry {
  ErrorKind kind;
  std::string_view name;        // "KTooLarge"
  std::string_view identifier;  // "lotpick:KTooLarge"
  Fault fault;
  std::string_view summary;  // one short line, for the front ends' class documentation
  std::string_view text;     // the catalog's text: what went wrong, then what to change
};

// Every kind, in the enum's order.
std::span<const KindEntry> allKinds() noexcept;

const KindEntry& entryOf(ErrorKind kind) noexcept;

// The kind of a catalog identifier ("lotpick:KTooLarge") or of a name ("KTooLarge"); nothing for
// any other string.
std::optional<ErrorKind> kindOfIdentifier(std::string_view identifier) noexcept;
std::optional<ErrorKind> kindOfName(std::string_view name) noexcept;

}  // namespace lotpick::kinds
