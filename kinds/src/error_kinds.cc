/*
 * Builds the table of error kinds at compile time from the generated entry list and looks entries
 * up in it, by enum value as a direct index and by identifier or name through a linear scan.
 */
#include <lotpick/error_kinds.h>

#include <array>
#include <cassert>

namespace lotpick::kinds {
namespace {

// entryOf uses a kind's value as its index here, so kind_entries.inc must keep the order of
// kind_names.inc.
constexpr std::array kEntries{
#define LOTPICK_ERROR_KIND_ENTRY(Name, identifier, fault, summary, text) \
  KindEntry{ErrorKind::Name, #Name, identifier, Fault::fault, summary, text},
#include <kinds/kind_entries.inc>
#undef LOTPICK_ERROR_KIND_ENTRY
};

}  // namespace

std::span<const KindEntry> allKinds() noexcept { return kEntries; }

const KindEntry& entryOf(ErrorKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  // With NDEBUG defined neither the range nor the order is checked.
  assert(index < kEntries.size() && kEntries[index].kind == kind);
  return kEntries[index];
}

std::optional<ErrorKind> kindOfIdentifier(std::string_view identifier) noexcept {
  for (const KindEntry& entry : kEntries) {
    if (entry.identifier == identifier) {
      return entry.kind;
    }
  }
  return std::nullopt;
}

std::optional<ErrorKind> kindOfName(std::string_view name) noexcept {
  for (const KindEntry& entry : kEntries) {
    // Names match whole and case-sensitively, so "lotpick:KTooLarge" finds nothing here.
    if (entry.name == name) {
      return entry.kind;
    }
  }
  return std::nullopt;
}

}  // namespace lotpick::kinds
