/*
 * A constant table holds one row per transport. Callers fetch their row by kind and pass it to
 * PrepareTransport, which opens the link that the row's function returns. Because the lookup uses
 * the enum value as an index, compile-time checks pin the row order and the step totals.
 */
#include "update/sequence_members.h"

#include <cstddef>
#include <iterator>

#include "app/activity_log.h"
#include "devicelink/transports.h"

namespace {

// Over ASPI the loader is given three seconds after an accepted write
// before the verify transfer reaches it.
constexpr std::uint32_t kAspiVerifyWaitMs = 3000;

// In TransportKind order.
// clang-format off
constexpr SequenceMember kMembers[] = {
    {TransportKind::PortDriver, nullptr, true, {1, 1, 1, 1, 1, 1, 1}, 0, PortDriverLink},
    {TransportKind::Usb20PortDriver, nullptr, true, {1, 1, 1, 1, 1, 1, 1}, 0, Usb20PortDriverLink},
    {TransportKind::Aspi, nullptr, false, {3, 2, 0, 0, 0, 1, 0}, kAspiVerifyWaitMs, AspiLink},
    {TransportKind::OwnDriverNt, "ERROR: Loading HxPort.Sys is Failed!!!", false, {3, 2, 1, 2, 3, 1, 0}, 0,
     OwnDriverNtLink},
    {TransportKind::PassThrough, kAccessDiskDriveFailed, false, {3, 2, 2, 2, 2, 4, 0}, 0, PassThroughLink},
};
// clang-format on

constexpr bool InKindOrder() {
  for (std::size_t i = 0; i < std::size(kMembers); ++i)
    if (static_cast<std::size_t>(kMembers[i].kind) != i) return false;
  // The loop sees only the rows that exist, so a missing last row would pass it; the count catches
  // that.
  return std::size(kMembers) == 5;
}
static_assert(InKindOrder());

constexpr int Sum(const ProgramSteps& s) {
  // All seven steps count, zeros included: OwnDriverNt gives 3 + 2 + 1 + 2 + 3 + 1 + 0 = 12.
  return s.start + s.loaderRuns + s.written + s.writeStatus + s.accepted + s.verified + s.matched;
}
// One attempt leaves the bar at 7, 7, 6, 12 and 15 of 15.
static_assert(Sum(kMembers[0].programSteps) == 7 && Sum(kMembers[1].programSteps) == 7 &&
              Sum(kMembers[2].programSteps) == 6 && Sum(kMembers[3].programSteps) == 12 &&
              Sum(kMembers[4].programSteps) == 15);

}  // namespace

const SequenceMember& SequenceMemberOf(TransportKind kind) {
  // kind is used directly as the index, so it must be one of the table's five kinds.
  return kMembers[static_cast<std::size_t>(kind)];
}

bool PrepareTransport(const SequenceMember& member) {
  // OpenLink returns 0 on success; any other value is a failed preparation.
  if (member.link().OpenLink() == 0) return true;
  if (member.preparationFailure != nullptr) AppendLogLine(member.preparationFailure);
  return false;
}
