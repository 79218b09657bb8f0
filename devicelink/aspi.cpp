/*
 * Sends SCSI commands to a reader through WNASPI32 and presents that as a DeviceLink. An operation
 * allocates a block and a data buffer, fills the block and sends it, then sleeps in a loop until
 * the completion routine has stored the outcome, freed both and set done. Outcomes travel through
 * the global AspiCompletion, and the information block through InfoBlock, so a second request may
 * start only after the first has finished. LoadAspi must have returned 0 before a request is sent,
 * because the send calls the entry point without testing it.
 */
#include "devicelink/aspi.h"

#include <cstring>
#include <new>

#include "app/activity_log.h"
#include "app/messages.h"
#include "config/update_config.h"
#include "devicelink/device_link.h"
#include "devicelink/info_block.h"
#include "devicelink/transports.h"
#include "devicelink/vendor_command.h"
#include "discovery/device_table.h"
#include "platform/address32.h"
#include "platform/bytes.h"
#include "platform/dialog.h"

AspiCompletionType AspiCompletion;

namespace {

// Zero means that there is no library to free; UnloadAspi relies on this to do nothing on a second
// call.
platform::HMODULE Library = 0;
GetAspi32SupportInfoRoutine GetSupportInfo = nullptr;
SendAspi32CommandRoutine SendCommand = nullptr;

// The identity reads are short; the ISP requests move up to 64 KiB and
// program flash, so their wait polls less often.
constexpr platform::DWORD kIdentityPollMs = 10;
constexpr platform::DWORD kIspPollMs = 100;
// The revision, characters 24 to 27 of an identity, stays out of this match; ConfirmDevice
// compares it separately.
constexpr std::size_t kIdentityCompareLength = 24;  // vendor and product
// In the INQUIRY reply the vendor starts at byte 8, so the 24 compared characters are reply bytes
// 8 to 31.
constexpr std::size_t kInquiryIdentityOffset = 8;
constexpr std::uint32_t kEnterIspBufferSize = 40;  // allocated, but no data moves
constexpr std::uint32_t kNoData = 0;

// One request: its block and its separately allocated data buffer, both
// released by the completion routine (or here, when ASPI refused it).
struct Request {
  // Plain pointers on purpose of ownership: destroying a Request frees nothing, because after a
  // successful send both parts belong to the completion routine.
  std::uint8_t* srb = nullptr;
  std::uint8_t* data = nullptr;
};

// Either pointer may be null, since delete[] ignores null; Allocate uses this when just one of its
// two allocations worked.
void Release(std::uint8_t* srb, std::uint8_t* data) {
  delete[] data;
  delete[] srb;
}

// The request's own parts, found from the block as the completion routine sees it.
std::uint8_t Status(const std::uint8_t* srb) {
  return srb[srb_field::kStatus];
}
// Turns the 32-bit address that Fill stored back into a pointer. It reads the block, so it must be
// called before the block is freed.
std::uint8_t* DataOf(const std::uint8_t* srb) {
  return static_cast<std::uint8_t*>(platform::FromAddress32(bytes::GetLe32(srb + srb_field::kBufPointer)));
}
bool Completed(const std::uint8_t* srb) {
  return Status(srb) == aspi_code::SS_COMP;
}

// Last step of each completion routine. Results must be in AspiCompletion or InfoBlock before this
// call, because the release store publishes them and the waiting caller may go on at once. The
// buffer's address is fetched while the block still exists, and neither may be touched afterwards.
void Finish(std::uint8_t* srb) {
  Release(srb, DataOf(srb));
  AspiCompletion.done.store(true, std::memory_order_release);
}

// Completion routines: they run on ASPI's side when the request completes.

void InquiryDone(void* block) {
  auto* srb = static_cast<std::uint8_t*>(block);
  const char* identity = reinterpret_cast<const char*>(DataOf(srb) + kInquiryIdentityOffset);
  // The status is tested first, so the text of a failed reply is never compared. Without a match
  // found keeps the false that Inquiry gave it.
  if (Completed(srb) && (std::strncmp(identity, UpdateConfig.IdentityB, kIdentityCompareLength) == 0 ||
                         std::strncmp(identity, UpdateConfig.IdentityA, kIdentityCompareLength) == 0)) {
    AspiCompletion.found = true;
    AspiCompletion.foundAdapter = srb[srb_field::kHaId];
    AspiCompletion.foundTarget = srb[srb_field::kTarget];
  }
  Finish(srb);
}

void ReadInfoBlockDone(void* block) {
  auto* srb = static_cast<std::uint8_t*>(block);
  AspiCompletion.failed = !Completed(srb);
  std::memcpy(InfoBlock, DataOf(srb), kInfoBlockRead06Length);
  Finish(srb);
}

void CommandDone(void* block) {
  auto* srb = static_cast<std::uint8_t*>(block);
  AspiCompletion.failed = !Completed(srb);
  Finish(srb);
}

// The buffer starts zeroed, so a request that completes without moving data yields status byte 0.
void IspStatusDone(void* block) {
  auto* srb = static_cast<std::uint8_t*>(block);
  AspiCompletion.failed = !Completed(srb);
  AspiCompletion.statusByte = DataOf(srb)[0];
  Finish(srb);
}

// A zeroed block and a data buffer of dataSize bytes, zeroed unless the
// caller fills all of it; both null when either cannot be allocated.
enum class DataFill { kZeroed, kCallerFills };
// The trailing () on new zeroes the memory; without it the bytes are indeterminate, which is
// acceptable only if the caller overwrites them all. Callers need to test only srb, since both
// pointers are null on failure.
Request Allocate(std::uint32_t dataSize, DataFill fill = DataFill::kZeroed) {
  Request request;
  request.srb = new (std::nothrow) std::uint8_t[kSrbSize]();
  request.data = fill == DataFill::kZeroed ? new (std::nothrow) std::uint8_t[dataSize]()
                                           : new (std::nothrow) std::uint8_t[dataSize];
  if (request.srb == nullptr || request.data == nullptr) {
    Release(request.srb, request.data);
    return Request{};
  }
  return request;
}

// Expects a block fresh from Allocate, as the reserved fields and the status are left at zero.
// commandLength may be at most 16, because the command area is bytes 48 to 63 and sense data
// follows at 64. bufferLength is what ASPI may transfer and can be less than was allocated:
// EnterIsp passes 0 with a 40-byte buffer.
void Fill(const Request& request, std::uint8_t adapter, std::uint8_t target, std::uint8_t direction,
          std::uint32_t bufferLength, const VendorCommand& command, std::size_t commandLength,
          AspiPostRoutine done) {
  std::uint8_t* srb = request.srb;
  srb[srb_field::kCmd] = aspi_code::SC_EXEC_SCSI_CMD;
  srb[srb_field::kHaId] = adapter;
  srb[srb_field::kFlags] = static_cast<std::uint8_t>(aspi_code::SRB_POSTING | direction);
  srb[srb_field::kTarget] = target;
  srb[srb_field::kLun] = 0;
  bytes::PutLe32(srb + srb_field::kBufLen, bufferLength);
  bytes::PutLe32(srb + srb_field::kBufPointer, platform::ToAddress32(request.data, bufferLength));
  srb[srb_field::kSenseLen] = kAspiSenseLength;
  srb[srb_field::kCdbLen] = static_cast<std::uint8_t>(commandLength);
  bytes::PutLe32(srb + srb_field::kPostProc, platform::RoutineAddress32(done));
  std::memcpy(srb + srb_field::kCdb, command.data(), commandLength);
}

// Sends the request and waits until its completion routine has set done.
// False when ASPI refused the request at once: it then never completes, and
// the request is released here.
bool SendAndWait(const Request& request, platform::DWORD pollMs) {
  // Must come before the send: the request can complete before SendCommand returns, and clearing
  // done after that would lose the signal and leave the loop below waiting forever.
  AspiCompletion.done.store(false, std::memory_order_release);
  // Once the answer is SS_PENDING the completion routine may already have freed the request, so
  // nothing after this branch may use its pointers.
  if (SendCommand(request.srb) != aspi_code::SS_PENDING) {
    Release(request.srb, request.data);
    return false;
  }
  while (!AspiCompletion.done.load(std::memory_order_acquire)) platform::Kernel().Sleep(pollMs);
  return true;
}

// The ISP requests: clear done and failed, send, wait; true when not failed.
bool IspRequest(const Request& request, platform::DWORD pollMs) {
  // Cleared before sending for the same reason as done: the completion routine may write it before
  // the send returns. A refusal runs no completion routine, so failed is set by hand in that case.
  AspiCompletion.failed = false;
  if (!SendAndWait(request, pollMs)) AspiCompletion.failed = true;
  return !AspiCompletion.failed;
}

}  // namespace

namespace aspi {

int LoadAspi() {
  if (GetSupportInfo != nullptr && SendCommand != nullptr) return 0;
  Library = platform::Kernel().LoadLibraryA("WNASPI32");
  if (Library == 0) return 1;
  GetSupportInfo = reinterpret_cast<GetAspi32SupportInfoRoutine>(
      platform::Kernel().GetProcAddress(Library, "GetASPI32SupportInfo"));
  SendCommand = reinterpret_cast<SendAspi32CommandRoutine>(
      platform::Kernel().GetProcAddress(Library, "SendASPI32Command"));
  // One entry point alone is of no use. UnloadAspi also clears the one that was found, so the next
  // LoadAspi starts from nothing.
  if (GetSupportInfo == nullptr || SendCommand == nullptr) {
    UnloadAspi();
    return 2;
  }
  return 0;
}

void ForgetEntryPoints() {
  GetSupportInfo = nullptr;
  SendCommand = nullptr;
}

void UnloadAspi() {
  // The entry points die with the library; forgetting them keeps a later
  // LoadAspi from taking them for loaded.
  ForgetEntryPoints();
  if (Library == 0) return;
  platform::Kernel().FreeLibrary(Library);
  Library = 0;
}

platform::DWORD SupportInfo() {
  return GetSupportInfo != nullptr ? GetSupportInfo() : 0;
}

// For example, 0x0102 gives 2 adapters and status 1, SS_COMP, so true; 0x0100 has no adapter and
// gives false. The 0 of an unloaded library fails as well.
bool AspiSupportOk() {
  const platform::DWORD info = SupportInfo();
  const std::uint8_t adapters = static_cast<std::uint8_t>(info);
  const std::uint8_t status = static_cast<std::uint8_t>(info >> 8);
  return adapters != 0 && status == aspi_code::SS_COMP;
}

// The result of SendAndWait can be ignored: found is cleared first and only a matching reply sets
// it, so a refused or failed request also ends as false.
bool Inquiry(std::uint8_t adapter, std::uint8_t target) {
  AspiCompletion.found = false;
  const Request request = Allocate(kAspiInquiryDataLength);
  if (request.srb == nullptr) return false;
  Fill(request, adapter, target, aspi_code::SRB_DIR_IN, kAspiInquiryDataLength, AspiInquiryCommand(),
       kAspiInquiryCommandLength, InquiryDone);
  SendAndWait(request, kIdentityPollMs);
  return AspiCompletion.found;
}

bool ReadInfoBlock(std::uint8_t adapter, std::uint8_t target) {
  AspiCompletion.found = false;
  AspiCompletion.failed = false;
  const Request request = Allocate(kInfoBlockRead06Length);
  if (request.srb == nullptr) return false;
  Fill(request, adapter, target, aspi_code::SRB_DIR_IN, kInfoBlockRead06Length, ReadInfoBlock06Command(),
       kVendorCommandSize, ReadInfoBlockDone);
  if (!SendAndWait(request, kIdentityPollMs)) AspiCompletion.failed = true;
  return !AspiCompletion.failed;
}

// No data is expected, yet a buffer is still allocated, because CommandDone frees whatever the
// block's buffer pointer names.
bool EnterIsp(std::uint8_t adapter, std::uint8_t target) {
  const Request request = Allocate(kEnterIspBufferSize);
  if (request.srb == nullptr) return false;
  Fill(request, adapter, target, aspi_code::SRB_DIR_IN, kNoData, EnterIspCommand(), kVendorCommandSize,
       CommandDone);
  return IspRequest(request, kIspPollMs);
}

bool GetIspStatus(std::uint8_t adapter, std::uint8_t target, std::uint8_t& status) {
  const Request request = Allocate(kIspStatusReplyLongLength);
  bool ok = false;
  if (request.srb != nullptr) {
    Fill(request, adapter, target, aspi_code::SRB_DIR_IN, kIspStatusReplyLongLength, GetIspStatusCommand(),
         kVendorCommandSize, IspStatusDone);
    ok = IspRequest(request, kIspPollMs);
  }
  // When no request completed, this is the byte of an earlier read, or 0 if there was none.
  status = AspiCompletion.statusByte;
  return ok;
}

bool TransferImage(std::uint8_t adapter, std::uint8_t target, const std::uint8_t* image, std::uint32_t length,
                   unsigned mode) {
  const std::uint32_t padded = PaddedLength(length);
  if (padded == 0) return false;
  // The copy fills the whole buffer: zeroing 64 KiB first would be wasted.
  const Request request = Allocate(padded, DataFill::kCallerFills);
  if (request.srb == nullptr) return false;
  // Reads padded bytes, not length bytes, so the memory behind image must reach that far.
  std::memcpy(request.data, image, padded);
  // The block carries the padded length as its transfer size, while the command is built from the
  // image's own length.
  Fill(request, adapter, target, aspi_code::SRB_DIR_OUT, padded,
       TransferImageCommand(mode, UpdateConfig.RomSelectCode, length), kVendorCommandSize, CommandDone);
  return IspRequest(request, kIspPollMs);
}

// Inquiry matches against the two identities in UpdateConfig, so both are replaced by the selected
// reader's for one call and then put back. A match on vendor and product is only the first step;
// the record filled after the information block was read must then agree as well.
int ConfirmDevice(std::uint8_t adapter, std::uint8_t target) {
  DeviceRecord& selected = SelectedRecord();
  char savedA[sizeof UpdateConfig.IdentityA];
  char savedB[sizeof UpdateConfig.IdentityB];
  std::memcpy(savedA, UpdateConfig.IdentityA, sizeof savedA);
  std::memcpy(savedB, UpdateConfig.IdentityB, sizeof savedB);
  // Look for exactly the identity discovery recorded for this reader.
  char identity[sizeof UpdateConfig.IdentityA];
  std::memcpy(identity, selected.inqVendor, sizeof selected.inqVendor);
  std::memcpy(identity + sizeof selected.inqVendor, selected.inqProduct, sizeof selected.inqProduct);
  std::memcpy(identity + sizeof selected.inqVendor + sizeof selected.inqProduct, selected.inqRevision,
              sizeof selected.inqRevision);
  // The three copies must fill identity exactly, 28 bytes without a terminator; a changed field
  // size stops the build here.
  static_assert(sizeof identity == sizeof DeviceRecord::inqVendor + sizeof DeviceRecord::inqProduct +
                                       sizeof DeviceRecord::inqRevision);
  std::memcpy(UpdateConfig.IdentityA, identity, sizeof identity);
  std::memcpy(UpdateConfig.IdentityB, identity, sizeof identity);
  const bool found = Inquiry(adapter, target);
  // Restored before the first return, so that no outcome leaves the global configuration altered.
  std::memcpy(UpdateConfig.IdentityA, savedA, sizeof savedA);
  std::memcpy(UpdateConfig.IdentityB, savedB, sizeof savedB);
  if (!found) return 1;
  if (!ReadInfoBlock(adapter, target)) {
    ShowStatusError();
    return 1;
  }
  DeviceRecord scratch;
  FillRecordFrom(scratch);
  // Whole fields are compared, including the bytes behind a shorter text, so both records must be
  // padded alike to count as the same.
  const bool same =
      std::memcmp(scratch.strManufacturer, selected.strManufacturer, sizeof scratch.strManufacturer) == 0 &&
      std::memcmp(scratch.strProduct, selected.strProduct, sizeof scratch.strProduct) == 0 &&
      std::memcmp(scratch.serial, selected.serial, sizeof scratch.serial) == 0 &&
      std::memcmp(scratch.inqVendor, selected.inqVendor, sizeof scratch.inqVendor) == 0 &&
      std::memcmp(scratch.inqProduct, selected.inqProduct, sizeof scratch.inqProduct) == 0 &&
      std::memcmp(scratch.inqRevision, selected.inqRevision, sizeof scratch.inqRevision) == 0 &&
      std::memcmp(scratch.vid, selected.vid, sizeof scratch.vid) == 0 &&
      std::memcmp(scratch.pid, selected.pid, sizeof scratch.pid) == 0 &&
      std::memcmp(scratch.usbFwRevision, selected.usbFwRevision, sizeof scratch.usbFwRevision) == 0;
  return same ? 0 : 1;
}

void ReportLoadFailure() {
  ui::WriteStandardOutput("Load WNASPI32.DLL or Get Function Address Fail \n");
  ShowNoAspiSupport();
}

void ShowNoAspiSupport() {
  ShowRefusal(" No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system.");
}

void ShowStatusError() {
  ShowRefusal("Windows ASPI status Error");
}

}  // namespace aspi

namespace {

// An update run loads the library afresh, checks the support answer and
// confirms that the reader discovery found is still the one at its adapter
// and target; CloseLink unloads it again.
class AspiLinkType final : public DeviceLink {
 public:
  TransportKind Kind() const override { return TransportKind::Aspi; }
  // ASPI has no driver of its own to open.
  int OpenDriver() override { return 1; }
  void CloseDriver() override {}
  // Returns 0 when open, 1 for a failed load, 2 for missing support and 3 for an unconfirmed
  // reader. The order matters: the support query and the confirmation both need the entry points.
  // Failures 2 and 3 unload the library here, and a failed LoadAspi keeps nothing it loaded.
  int OpenLink() override {
    aspi::ForgetEntryPoints();
    if (aspi::LoadAspi() != 0) {
      AppendLogLine("Load WNASPI32.DLL or Get Function Address Fail!!!");
      aspi::ShowNoAspiSupport();
      return 1;
    }
    if (!aspi::AspiSupportOk()) {
      AppendLogLine("No ASPI for WIN32 support detected!!!");
      aspi::ShowNoAspiSupport();
      aspi::UnloadAspi();
      return 2;
    }
    const DeviceRecord& selected = SelectedRecord();
    if (aspi::ConfirmDevice(selected.aspiAdapter, selected.aspiTarget) != 0) {
      AppendLogLine(kAccessDiskDriveFailed);
      aspi::UnloadAspi();
      return 3;
    }
    return 0;
  }
  void CloseLink() override { aspi::UnloadAspi(); }
  // Adapter and target are looked up afresh on each call, here and in the next two methods, so the
  // selection must not change after OpenLink, which confirmed only the reader selected then.
  bool EnterIsp() override {
    return aspi::EnterIsp(SelectedRecord().aspiAdapter, SelectedRecord().aspiTarget);
  }
  bool GetIspStatus(std::uint8_t& status) override {
    return aspi::GetIspStatus(SelectedRecord().aspiAdapter, SelectedRecord().aspiTarget, status);
  }
  bool TransferImage(const std::uint8_t* image, std::uint32_t length, unsigned mode) override {
    return aspi::TransferImage(SelectedRecord().aspiAdapter, SelectedRecord().aspiTarget, image, length,
                               mode);
  }
};

}  // namespace

// The object is built on the first call and shared by all callers, who do not own it. It has no
// fields: the library handle and entry points are file-wide.
DeviceLink& AspiLink() {
  static AspiLinkType link;
  return link;
}
