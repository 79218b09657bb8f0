/*
 * Refuses a length that a transport with a 16-bit length field cannot carry: 65535 bytes pass and
 * 65536 fail, while the other transports pass whatever the length.
 */
#include "update/transfer_length.h"

#include <string>

namespace {

constexpr std::uint32_t kLargest16BitLength = 0xFFFF;

bool HasShortLengthField(TransportKind member) {
  return member == TransportKind::PassThrough || member == TransportKind::Usb20PortDriver ||
         member == TransportKind::Aspi;
}

}  // namespace

StepResult CheckTransferLength(TransportKind member, std::uint32_t length) {
  if (!HasShortLengthField(member) || length <= kLargest16BitLength) return StepResult::Done();
  return StepResult::Failure("Error!!! File too large for this driver !!!, " + std::to_string(length));
}
