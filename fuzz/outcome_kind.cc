#include "fuzz/outcome_kind.h"

#include <contextmgr/resource_table.h>
#include <fl/except.h>
#include <tarvo/lotpick/messages.h>
#include <vx/array_api.h>
#include <zelhost/host_errors.h>

#include <array>
#include <string>
#include <utility>

namespace lotpick::reliability {
namespace {

// The message kinds by catalog identifier, read from the catalog itself so that a renamed entry
// cannot drift from this table.
OutcomeKind kindOfIdentifier(const std::string& identifier) {
  using namespace tarvo::lotpick;
  const std::array<std::pair<std::string, OutcomeKind>, 8> kinds{{
      {InvalidHandle().identifier(), OutcomeKind::InvalidHandle},
      {InputWType().identifier(), OutcomeKind::InputWType},
      {InputKType().identifier(), OutcomeKind::InputKType},
      {OutputSize().identifier(), OutcomeKind::OutputSize},
      {KTooLarge().identifier(), OutcomeKind::KTooLarge},
      {NegativeWeight().identifier(), OutcomeKind::NegativeWeight},
      {PosWeights().identifier(), OutcomeKind::PosWeights},
      {BinaryTreeAlgorithmFailed().identifier(), OutcomeKind::BinaryTreeAlgorithmFailed},
  }};
  for (const auto& [known, kind] : kinds) {
    if (known == identifier) {
      return kind;
    }
  }
  return OutcomeKind::Unexpected;
}

OutcomeKind kindOfStandardError(int number) {
  switch (number) {
    case vxErrTooManyOutputs:
      return OutcomeKind::TooManyOutputs;
    case vxErrTooFewInputs:
      return OutcomeKind::TooFewInputs;
    default:
      return OutcomeKind::Unexpected;
  }
}

}  // namespace

Outcome classify(const std::exception_ptr& error) {
  if (!error) {
    return {};
  }
  // The most derived handlers first: NullResourceException is an IUserException too.
  try {
    std::rethrow_exception(error);
  } catch (const contextmgr::NullResourceException&) {
    return {OutcomeKind::NullResource, ErrorChannel::None};
  } catch (const fl::except::IMsgIDException& thrown) {
    return {kindOfIdentifier(thrown.GetErrorId()), ErrorChannel::Thrown};
  } catch (const zel::host::ReportedError& reported) {
    return {kindOfIdentifier(reported.identifier()), ErrorChannel::Reported};
  } catch (const zel::host::StandardError& standard) {
    return {kindOfStandardError(standard.number()), ErrorChannel::None};
  } catch (const zel::host::HostError&) {
    return {OutcomeKind::HostFailure, ErrorChannel::None};
  } catch (...) {
    return {OutcomeKind::Unexpected, ErrorChannel::None};
  }
}

const char* nameOf(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Returned:
      return "returned";
    case OutcomeKind::TooManyOutputs:
      return "standard error 3";
    case OutcomeKind::TooFewInputs:
      return "standard error 2";
    case OutcomeKind::InvalidHandle:
      return "InvalidHandle";
    case OutcomeKind::InputWType:
      return "InputWType";
    case OutcomeKind::InputKType:
      return "InputKType";
    case OutcomeKind::OutputSize:
      return "OutputSize";
    case OutcomeKind::KTooLarge:
      return "KTooLarge";
    case OutcomeKind::NegativeWeight:
      return "NegativeWeight";
    case OutcomeKind::PosWeights:
      return "PosWeights";
    case OutcomeKind::BinaryTreeAlgorithmFailed:
      return "BinaryTreeAlgorithmFailed";
    case OutcomeKind::NullResource:
      return "NullResourceException";
    case OutcomeKind::HostFailure:
      return "host failure";
    case OutcomeKind::Unexpected:
      return "unexpected error";
  }
  return "?";
}

}  // namespace lotpick::reliability
