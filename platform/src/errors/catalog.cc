// The sampling add-on's message catalog: each message's identifier and its text for the user.
#include <resource_core/base_msg_id.h>
#include <tarvo/lotpick/messages.h>

namespace resource_core {

BaseMsgID::~BaseMsgID() = default;

}  // namespace resource_core

namespace tarvo::lotpick {
namespace {

constexpr resource_core::CatalogEntry kInvalidHandle{
    "lotpick:InvalidHandle",
    "The first input must be a random stream object that names a stream through its StreamID. "
    "Pass a valid stream object, or pass only the weights and the sample size to use the default "
    "stream."};

constexpr resource_core::CatalogEntry kInputWType{
    "lotpick:InputWType",
    "The weights must be a real vector of double-precision numbers. Pass them as a real double row "
    "or column vector."};

constexpr resource_core::CatalogEntry kInputKType{
    "lotpick:InputKType",
    "The sample size must be a real, non-negative whole number, given as a double-precision "
    "scalar. Pass a single value such as 0, 1 or 10."};

constexpr resource_core::CatalogEntry kOutputSize{
    "lotpick:OutputSize",
    "The sample size is too large: it must not exceed 2147483647. Ask for a smaller sample."};

constexpr resource_core::CatalogEntry kKTooLarge{
    "lotpick:KTooLarge",
    "The sample size must not exceed the number of weights when sampling without replacement. Ask "
    "for at most as many elements as there are weights."};

constexpr resource_core::CatalogEntry kNegativeWeight{
    "lotpick:NegativeWeight",
    "The weights must not be negative. Replace each negative weight by zero or a positive value."};

constexpr resource_core::CatalogEntry kPosWeights{
    "lotpick:PosWeights",
    "There must be at least as many positive weights as the sample size. Give more elements a "
    "positive weight, or ask for a smaller sample."};

constexpr resource_core::CatalogEntry kBinaryTreeAlgorithmFailed{
    "lotpick:BinaryTreeAlgorithmFailed",
    "A draw found no element of positive weight left to take. This happens when weights are NaN, "
    "or so large or so small that their sums overflow or vanish. Use finite weights of moderate "
    "size."};

}  // namespace

InvalidHandle::InvalidHandle() : BaseMsgID(kInvalidHandle) {}
InputWType::InputWType() : BaseMsgID(kInputWType) {}
InputKType::InputKType() : BaseMsgID(kInputKType) {}
OutputSize::OutputSize() : BaseMsgID(kOutputSize) {}
KTooLarge::KTooLarge() : BaseMsgID(kKTooLarge) {}
NegativeWeight::NegativeWeight() : BaseMsgID(kNegativeWeight) {}
PosWeights::PosWeights() : BaseMsgID(kPosWeights) {}
BinaryTreeAlgorithmFailed::BinaryTreeAlgorithmFailed() : BaseMsgID(kBinaryTreeAlgorithmFailed) {}

}  // namespace tarvo::lotpick
