// The drive-letter scan of Windows 2000 and XP: a reader's slots are
// removable drives; each drive that answers INQUIRY with a reader's identity
// is read for its information block and merged into the table by serial.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "config/update_config.h"
#include "devicelink/info_block.h"
#include "devicelink/pass_through.h"
#include "devicelink/vendor_command.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "platform/kernel.h"

namespace {

// The maker's Windows 2000 driver serves readers with this one identity:
// vendor 8 blanks, product "USB Reader" and 6 blanks, revision "01.A".
constexpr char kOwnDriverIdentity[] = "        USB Reader      01.A";
constexpr std::size_t kIdentityOffset = 8;  // INQUIRY bytes 8..35: vendor, product, revision
constexpr std::size_t kIdentityLength = 28;
constexpr std::size_t kVendorProductLength = 24;
static_assert(sizeof kOwnDriverIdentity - 1 == kIdentityLength);
static_assert(sizeof UpdateConfig.IdentityA == kIdentityLength &&
              sizeof UpdateConfig.IdentityB == kIdentityLength);
static_assert(kIdentityOffset + kIdentityLength == kInquiryDataLength);

// A and B are the floppy drives; they are never probed.
constexpr int kFirstDrive = 2;  // C:
constexpr int kLastDrive = 25;  // Z:

bool IsReader(TransportKind kind, const std::uint8_t* inquiry) {
  const std::uint8_t* identity = inquiry + kIdentityOffset;
  if (kind == TransportKind::OwnDriverNt)
    return std::memcmp(identity, kOwnDriverIdentity, kIdentityLength) == 0;
  // The revision is left out: a reader keeps its identity across firmware revisions.
  return std::memcmp(identity, UpdateConfig.IdentityA, kVendorProductLength) == 0 ||
         std::memcmp(identity, UpdateConfig.IdentityB, kVendorProductLength) == 0;
}

// The Windows 2000 driver's readers answer the family-0xFF read, the others 06 05.
bool ReadInfoBlock(TransportKind kind) {
  return kind == TransportKind::OwnDriverNt ? pass_through::ReadInfoBlockFF(InfoBlock)
                                            : pass_through::ReadInfoBlock06(InfoBlock);
}

}  // namespace

int ScanDriveLetters(TransportKind kind) {
  // A drive handle left open would be lost when the first drive is opened.
  CloseDrive();
  const platform::DWORD drives = platform::Kernel().GetLogicalDrives();
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    if ((drives & (platform::DWORD{1} << drive)) == 0) continue;
    const char letter = static_cast<char>('A' + drive);
    if (OpenDrive(letter) == 0) {
      std::uint8_t inquiry[kInquiryDataLength] = {};
      if (pass_through::Inquiry(inquiry) && IsReader(kind, inquiry) && ReadInfoBlock(kind))
        MergeBySerial(letter);
    }
    CloseDrive();
  }
  return DeviceTable.count == 0 ? kScanNothing : kScanFound;
}
