// The sampling add-on's message catalog: each message's identifier and its text for the user,
// from the one list of error kinds.
#include <resource_core/base_msg_id.h>
#include <tarvo/lotpick/messages.h>

namespace resource_core {

BaseMsgID::~BaseMsgID() = default;

}  // namespace resource_core

namespace tarvo::lotpick {
namespace {

// Each kind's identifier and text, as kinds/error_kinds.tsv gives them.
#define LOTPICK_ERROR_KIND_ENTRY(Name, identifier, fault, summary, text) \
  constexpr resource_core::CatalogEntry k##Name{identifier, text};
#include <kinds/kind_entries.inc>
#undef LOTPICK_ERROR_KIND_ENTRY

}  // namespace

#define LOTPICK_ERROR_KIND(Name) \
  Name::Name() : BaseMsgID(k##Name) {}
#include <kinds/kind_names.inc>
#undef LOTPICK_ERROR_KIND

}  // namespace tarvo::lotpick
