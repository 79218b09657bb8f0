/*
 * Runs a simulated card reader as a state machine held in state_. Command blocks are checked by
 * ClassifyCdb and port requests get a ready-made record; accepted ones then go through Perform,
 * which asks the fault layer first and runs the command's body only if no fault ends it. The
 * bodies answer identity, switch modes or program and verify the flashes. Order matters: a loader
 * must be entered before a transfer, the transfer's verdict is fetched by a status read, and new
 * firmware shows its identity only after Replug.
 */
#include "sim/reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sim/reader_descriptor.h"
#include "sim/reader_info_block.h"

namespace sim {

namespace {

// Data phase sizes that the two port requests are timed and logged with; the slot count fills just
// one byte of the caller's memory.
constexpr std::uint32_t kCountReplySize = 8;
constexpr std::uint32_t kRevisionReplySize = 8;

// The kind means something only when a rule fired, so both are tested together.
bool Fired(const FaultDecision& fault, FaultKind kind) {
  return fault.fired && fault.kind == kind;
}

// The Memory Stick jump block: the pattern, then zeros to the end of the block.
bool IsJumpBlock(const std::uint8_t* data) {
  // Reads a full kBlockSize bytes, so the caller must know that data holds a whole block.
  return std::equal(kMsJumpPattern.begin(), kMsJumpPattern.end(), data) &&
         std::all_of(data + kMsJumpPattern.size(), data + kBlockSize, [](std::uint8_t b) { return b == 0; });
}

// The block stays empty and lun stays 0, because a port request carries no command block of its
// own.
CommandRecord PortRecord(ReaderCommand command, std::uint32_t dataLength) {
  CommandRecord record;
  record.command = command;
  record.form = CommandForm::kPortRequest;
  record.dataLength = dataLength;
  return record;
}

}  // namespace

const char* OutcomeName(CommandOutcome outcome) {
  switch (outcome) {
    case CommandOutcome::kGood:
      return "good";
    case CommandOutcome::kCheckCondition:
      return "check condition";
    case CommandOutcome::kTransportFailure:
      return "transport failure";
    case CommandOutcome::kHang:
      return "hang";
  }
  return "good";
}

const char* ModeName(ReaderMode mode) {
  switch (mode) {
    case ReaderMode::kNormal:
      return "normal";
    case ReaderMode::kIspLoader:
      return "ISP loader";
    case ReaderMode::kMsLoader:
      return "MS loader";
  }
  return "normal";
}

// config_ is declared before faults_, so it is already filled when faults_ reads it. Both flashes
// get their full size and fill byte first, then the image on top: a short image keeps the fill
// byte behind it, a long one is cut. The identity comes from the config, not from the flash image.
Reader::Reader(ReaderConfig config) : config_(std::move(config)), faults_(config_.faults, config_.faultSeed) {
  state_.identity = config_.identity;
  state_.flash.assign(kFlashSize, config_.flashFill);
  std::copy_n(config_.flashImage.begin(), std::min(config_.flashImage.size(), kFlashSize),
              state_.flash.begin());
  state_.msFlash.assign(kMsFlashSize, config_.msFlashFill);
  std::copy_n(config_.msFlashImage.begin(), std::min(config_.msFlashImage.size(), kMsFlashSize),
              state_.msFlash.begin());
}

std::uint64_t Reader::DeviceMicros(std::uint32_t phaseBytes) const {
  const DeviceTimeModel& model = config_.deviceTime;
  std::uint64_t micros = model.commandLatencyMicros;
  if (model.bytesPerSecond != 0) {
    // Rounds up to a whole microsecond: 512 bytes at 3,000,000 bytes per second take 170.67,
    // counted as 171. The product needs 64 bits, since 65,536 bytes already give 65,536,000,000. A
    // rate of 0 adds no transfer time.
    micros += (std::uint64_t{phaseBytes} * 1000000u + model.bytesPerSecond - 1) / model.bytesPerSecond;
  }
  return micros;
}

template <typename Body>
CommandResult Reader::Perform(CommandRecord record, std::uint32_t phaseBytes, Body body) {
  // Counted before the fault decision, so commands that fail or hang are in the counts too.
  ++state_.commandCounts[static_cast<std::size_t>(record.command)];
  const FaultDecision fault = faults_.Decide(record.command);
  CommandResult result;
  // Removal is remembered in the state: this command and those after it fail as transport failures
  // until Replug clears it.
  if (Fired(fault, FaultKind::kRemoved)) state_.removed = true;
  if (state_.removed || Fired(fault, FaultKind::kTransportFailure)) {
    result.outcome = CommandOutcome::kTransportFailure;
  } else if (Fired(fault, FaultKind::kCheckCondition)) {
    result.outcome = CommandOutcome::kCheckCondition;
  } else if (Fired(fault, FaultKind::kHang)) {
    // In this and the two branches above, body never runs, so mode, flash and status stay as they
    // were. Other fault kinds reach body, which bends its answer to them.
    result.outcome = CommandOutcome::kHang;
  } else if (body(fault)) {
    result.transferred = phaseBytes;
  } else {
    result.outcome = CommandOutcome::kCheckCondition;
  }
  // A hang leaves device time at 0 and bus at null, as the transport's timeout ends it. Failures
  // still cost the command latency, with 0 bytes moved.
  if (result.outcome != CommandOutcome::kHang) {
    result.deviceMicros = DeviceMicros(result.transferred);
    if (bus_) {
      result.bus = bus_.get();
      result.busMicros = bus_->MicrosFor(result.transferred);
    }
  }
  // Filled in after body has run, so that the log shows the status and mode the command left
  // behind.
  record.outcome = result.outcome;
  record.faulted = fault.fired;
  record.status = state_.lastStatus;
  record.mode = state_.mode;
  if (keepLog_) state_.log.push_back(std::move(record));
  return result;
}

CommandResult Reader::ExecuteCdb(CdbPath path, unsigned lun, const std::uint8_t* cdb, std::size_t cdbLength,
                                 DataDirection direction, std::uint8_t* data, std::uint32_t dataLength) {
  CommandRecord record;
  record.cdb.assign(cdb, cdb + cdbLength);
  record.lun = lun;
  record.dataLength = dataLength;
  CdbRequest request;
  std::string violation;
  const bool valid = ClassifyCdb(path, lun, cdb, cdbLength, direction, data, dataLength, request, violation);
  if (!valid || lun >= config_.slotCount) {
    // Refused before the firmware acts on it: no fault rule sees it.
    record.command = valid ? request.command : ReaderCommand::kUnknown;
    // Perform is not reached on this path, so the count and the log entry are made here.
    ++state_.commandCounts[static_cast<std::size_t>(record.command)];
    if (!valid) state_.violations.push_back(violation);
    record.outcome = CommandOutcome::kCheckCondition;
    record.status = state_.lastStatus;
    record.mode = state_.mode;
    if (keepLog_) state_.log.push_back(std::move(record));
    CommandResult result;
    result.outcome = CommandOutcome::kCheckCondition;
    // A well-formed block for a missing slot is no violation: with 2 slots, lun 2 gets check
    // condition with this flag false.
    result.violation = !valid;
    result.deviceMicros = DeviceMicros(0);
    return result;
  }
  record.command = request.command;
  switch (request.command) {
    case ReaderCommand::kInquiry:
      return Perform(std::move(record), dataLength,
                     [&](const FaultDecision&) { return AnswerInquiry(data, dataLength); });
    case ReaderCommand::kReadInfo:
      return Perform(std::move(record), dataLength,
                     [&](const FaultDecision&) { return AnswerInfoBlock(data, dataLength); });
    case ReaderCommand::kEnterIsp:
      return Perform(std::move(record), 0, [&](const FaultDecision& fault) { return Jump(fault); });
    case ReaderCommand::kGetStatus:
      return Perform(std::move(record), dataLength,
                     [&](const FaultDecision& fault) { return AnswerStatus(data, dataLength, fault); });
    default:  // the two transfers, the only other blocks ClassifyCdb accepts
      // Time is charged for dataLength, while the loader works on the image length taken from the
      // block. The select code is stored inside the body, so a fault that ends the command early
      // keeps the old one, but a transfer the loader refuses still replaces it.
      return Perform(std::move(record), dataLength, [&](const FaultDecision& fault) {
        state_.romSelectCode = request.romSelect;
        return Transfer(data, request.imageLength, request.command == ReaderCommand::kTransferProgram, fault);
      });
  }
}

CommandResult Reader::ReadInfoBlock(std::uint8_t* out512) {
  return Perform(PortRecord(ReaderCommand::kReadInfo, kInfoBlockShortSize), kInfoBlockShortSize,
                 [&](const FaultDecision&) { return AnswerInfoBlock(out512, kInfoBlockShortSize); });
}

// count is written only on success; in the ISP loader, or when a fault ends the command, the
// caller's value stays untouched.
CommandResult Reader::GetSlotCount(std::uint8_t& count) {
  return Perform(PortRecord(ReaderCommand::kSlotCount, kCountReplySize), kCountReplySize,
                 [&](const FaultDecision& fault) {
                   if (!AnswersIdentity()) return false;
                   count = Fired(fault, FaultKind::kAnswer) ? fault.byte
                                                            : static_cast<std::uint8_t>(config_.slotCount);
                   return true;
                 });
}

CommandResult Reader::GetFirmwareRevision(std::uint8_t* out8) {
  return Perform(PortRecord(ReaderCommand::kFwRevision, kRevisionReplySize), kRevisionReplySize,
                 [&](const FaultDecision&) {
                   if (!AnswersIdentity()) return false;
                   // Taken from the config, so programming new firmware does not change this
                   // answer.
                   std::copy(config_.revisions.usb20Fw.begin(), config_.revisions.usb20Fw.end(), out8);
                   return true;
                 });
}

CommandResult Reader::WriteBlock(std::uint32_t address, std::uint32_t count, const std::uint8_t* data) {
  // Worked out before the count is checked. MsJump refuses any count but 1, so for other counts
  // the product reaches only the log and never the timing.
  const std::uint32_t bytes = count * static_cast<std::uint32_t>(kBlockSize);
  return Perform(PortRecord(ReaderCommand::kWriteBlock, bytes), bytes,
                 [&](const FaultDecision& fault) { return MsJump(address, count, data, fault); });
}

CommandResult Reader::EnterIsp() {
  return Perform(PortRecord(ReaderCommand::kEnterIsp, 0), 0,
                 [&](const FaultDecision& fault) { return Jump(fault); });
}

CommandResult Reader::GetIspStatus(std::uint8_t& status) {
  return Perform(PortRecord(ReaderCommand::kGetStatus, 1), 1,
                 [&](const FaultDecision& fault) { return AnswerStatus(&status, 1, fault); });
}

CommandResult Reader::TransferImage(const std::uint8_t* image, std::uint32_t length, unsigned mode) {
  // The command picks the counter and is what the fault layer sees, while the mode == 0 handed to
  // Transfer picks the action; the two tests must agree.
  const ReaderCommand command = mode == 0 ? ReaderCommand::kTransferProgram : ReaderCommand::kTransferVerify;
  return Perform(PortRecord(command, length), length,
                 [&](const FaultDecision& fault) { return Transfer(image, length, mode == 0, fault); });
}

// Flash contents, counters, log and violations survive; only the running state is reset.
void Reader::Replug() {
  state_.removed = false;
  state_.mode = ReaderMode::kNormal;
  state_.lastStatus = 0;
  // The descriptor area is read from flash only after a stored program pass. Without one the
  // identity stays as it was, even if the configured flash image holds another.
  if (state_.newFirmware) {
    ApplyDescriptorArea(state_.flash.data(), config_.descriptorBase, state_.identity);
    state_.newFirmware = false;
  }
  ++state_.replugs;
}

bool Reader::AnswerInquiry(std::uint8_t* data, std::uint32_t length) const {
  if (!AnswersIdentity()) return false;
  // Cleared first so that bytes BuildInquiry does not set read 0.
  std::memset(data, 0, length);
  BuildInquiry(state_.identity, data);
  return true;
}

bool Reader::AnswerInfoBlock(std::uint8_t* data, std::uint32_t length) const {
  if (!AnswersIdentity()) return false;
  // Built whole in a local block and then cut to length, so a short read matches the start of a
  // long one. length must not exceed kInfoBlockSize.
  std::uint8_t block[kInfoBlockSize];
  // The Memory Stick revision follows the mode, which lets a caller see from this block whether
  // that loader runs.
  const auto& msRevision =
      state_.mode == ReaderMode::kMsLoader ? config_.msLoaderRevision : config_.revisions.msFw;
  BuildInfoBlock(state_.identity, config_.revisions, msRevision, block);
  std::memcpy(data, block, length);
  return true;
}

// Answers in every mode, unlike the identity commands. The status goes in byte 0, so length must
// be at least 1; a fault's byte replaces only the answer, not lastStatus.
bool Reader::AnswerStatus(std::uint8_t* data, std::uint32_t length, const FaultDecision& fault) const {
  std::memset(data, 0, length);
  data[0] = Fired(fault, FaultKind::kAnswer) ? fault.byte : state_.lastStatus;
  return true;
}

// The firmware jumps into its ISP loader. The Memory Stick loader must be
// left first: the jump order reaches the controller's firmware, which is not
// what runs the Memory Stick loader.
bool Reader::Jump(const FaultDecision& fault) {
  if (state_.mode == ReaderMode::kMsLoader) return false;
  // The command still ends good, but mode and status do not move, so the caller can notice only by
  // reading the status or identity afterwards.
  if (Fired(fault, FaultKind::kJumpFails)) return true;
  state_.mode = ReaderMode::kIspLoader;
  state_.lastStatus = Fired(fault, FaultKind::kJumpStatus) ? fault.byte : kStatusLoaderRunning;
  return true;
}

bool Reader::MsJump(std::uint32_t address, std::uint32_t count, const std::uint8_t* data,
                    const FaultDecision& fault) {
  // The count is tested before IsJumpBlock, so the data is not read unless exactly one block was
  // sent.
  if (address != kInfoBlockAddress || count != 1 || !IsJumpBlock(data)) return false;
  if (state_.mode == ReaderMode::kIspLoader) return false;
  if (Fired(fault, FaultKind::kJumpFails)) return true;
  // The same block enters and leaves the loader: the first takes kNormal to kMsLoader, the next
  // goes back. kIspLoader was refused above, so the last case can only be kMsLoader.
  state_.mode = state_.mode == ReaderMode::kNormal ? ReaderMode::kMsLoader : ReaderMode::kNormal;
  state_.lastStatus = Fired(fault, FaultKind::kJumpStatus) ? fault.byte : kStatusLoaderRunning;
  return true;
}

// Both loaders take the image from their memory's first byte. A program pass
// erases the whole memory (erased bytes read 0) and stores the image; a verify
// pass compares the image with the memory's first bytes. The ISP loader
// answers 0x5A or 0x33; the Memory Stick loader answers 0xA5 when equal and
// 0x33 when not.
bool Reader::Transfer(const std::uint8_t* image, std::uint32_t length, bool program,
                      const FaultDecision& fault) {
  if (state_.mode == ReaderMode::kNormal || length == 0) return false;
  const bool msLoader = state_.mode == ReaderMode::kMsLoader;
  std::vector<std::uint8_t>& memory = msLoader ? state_.msFlash : state_.flash;
  // Checked before anything is erased, so an oversized image, such as 64 KiB for the 32 KiB Memory
  // Stick flash, leaves the memory intact.
  if (length > memory.size()) return false;
  if (program) {
    // A dropped write keeps the old contents and counters, yet the status below still reports
    // acceptance; a later verify shows it if the image differs from what the memory holds.
    if (!Fired(fault, FaultKind::kDropWrite)) {
      std::fill(memory.begin(), memory.end(), std::uint8_t{0});
      std::copy_n(image, length, memory.begin());
      if (msLoader) {
        ++state_.msProgramWrites;
      } else {
        ++state_.programWrites;
        // Set for the firmware flash alone, since Replug takes the identity from there.
        state_.newFirmware = true;
      }
    }
    state_.lastStatus = kStatusProgramAccepted;
    return true;
  }
  // Compares only the first length bytes: image 1 2 3 equals memory 1 2 3 9.
  const bool equal =
      std::equal(image, image + length, memory.begin()) && !Fired(fault, FaultKind::kVerifyDiffers);
  if (msLoader) {
    state_.lastStatus = equal ? kStatusProgramAccepted : kStatusVerifyDiffers;
  } else {
    state_.lastStatus = equal ? kStatusVerifyEqual : kStatusVerifyDiffers;
  }
  // A mismatch is still a good outcome; the difference shows only in the status byte.
  return true;
}

}  // namespace sim
