// A simulated USB card reader: a state machine over one state struct. Its
// firmware answers the identity commands, runs the ISP loader that programs
// and verifies the 64 KiB firmware flash, and switches the Memory Stick
// interface between its 32K code and its 4K loader, which program and verify
// the 32 KiB Memory Stick flash. Faults from the world description are a
// separate layer (FaultInjector) that the reader consults before each command.
//
// Two doors lead in: ExecuteCdb for the command blocks that pass-through,
// ASPI and the USB 2.0 port driver carry, and one member per numbered
// request of the port driver, which builds the device command itself.
// A Reader is not thread-safe; the simulated machine serialises its callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/reader_cdb.h"
#include "sim/reader_command.h"
#include "sim/reader_config.h"
#include "sim/reader_faults.h"
#include "sim/reader_protocol.h"

namespace sim {

enum class CommandOutcome {
  kGood,
  // The device's SCSI status is check condition (or the driver call fails).
  kCheckCondition,
  // The request does not complete: the transport reports a failure.
  kTransportFailure,
  // The device never answers: the transport's timeout ends the request.
  kHang,
};

const char* OutcomeName(CommandOutcome outcome);

struct CommandResult {
  CommandOutcome outcome = CommandOutcome::kGood;
  // The command block or its data phase broke the protocol (see violations()).
  bool violation = false;
  // Bytes the data phase moved (0 unless the outcome is good).
  std::uint32_t transferred = 0;
  // Time the device took, from the device-time model; 0 for a hang.
  std::uint64_t deviceMicros = 0;
  // The hub's bus the reader shares with others, and the bus time its data
  // phase needs there; nullptr where the reader has a bus of its own.
  Bus* bus = nullptr;
  std::uint64_t busMicros = 0;

  bool Good() const { return outcome == CommandOutcome::kGood; }
};

enum class ReaderMode {
  kNormal,     // the firmware runs and answers its identity
  kIspLoader,  // the ISP loader runs: program and verify the firmware flash
  kMsLoader,   // the Memory Stick 4K loader runs: program and verify the Memory Stick flash
};

const char* ModeName(ReaderMode mode);

enum class CommandForm {
  kCdb,          // a command block through ExecuteCdb
  kPortRequest,  // a port-driver request
};

// One command as the reader saw it.
struct CommandRecord {
  ReaderCommand command = ReaderCommand::kUnknown;
  CommandForm form = CommandForm::kCdb;
  std::vector<std::uint8_t> cdb;  // the block as sent (command blocks only)
  unsigned lun = 0;
  std::uint32_t dataLength = 0;  // data phase, image or block bytes offered
  CommandOutcome outcome = CommandOutcome::kGood;
  bool faulted = false;                   // a fault rule decided the answer
  std::uint8_t status = 0;                // the status byte after the command
  ReaderMode mode = ReaderMode::kNormal;  // the mode after the command
};

struct ReaderState {
  ReaderIdentity identity;
  std::vector<std::uint8_t> flash;    // kFlashSize bytes
  std::vector<std::uint8_t> msFlash;  // kMsFlashSize bytes
  ReaderMode mode = ReaderMode::kNormal;
  // What a status read answers; 0 until a loader has answered something.
  std::uint8_t lastStatus = 0;
  // The last ROM select code a transfer block carried.
  std::uint8_t romSelectCode = 0;
  // A program pass wrote the firmware flash since the last restart: the next
  // restart runs the new firmware and takes its identity.
  bool newFirmware = false;
  std::array<std::uint32_t, kReaderCommandCount> commandCounts{};
  std::uint32_t programWrites = 0;    // firmware-flash program passes that stored the image
  std::uint32_t msProgramWrites = 0;  // the same for the Memory Stick flash
  std::uint32_t replugs = 0;
  // Pulled out by a fault: no command completes until a re-plug.
  bool removed = false;
  std::vector<CommandRecord> log;
  std::vector<std::string> violations;
};

class Reader {
 public:
  explicit Reader(ReaderConfig config);

  // A command block of 12 bytes (or the 6-byte INQUIRY) for the logical unit
  // `lun` (one per slot), with its data phase: `data` holds dataLength bytes
  // to send (out) or receives them (in). A block or phase that is not exactly
  // what the firmware accepts is recorded as a violation and ends in check
  // condition. A lun beyond the slots ends in check condition. `path` is the
  // way the block came, whose own forms alone the reader accepts.
  CommandResult ExecuteCdb(CdbPath path, unsigned lun, const std::uint8_t* cdb, std::size_t cdbLength,
                           DataDirection direction, std::uint8_t* data, std::uint32_t dataLength);

  // The port driver's numbered requests, each building its device command inside the driver.
  // Requests 31 and 1: the first 512 bytes of the information block.
  CommandResult ReadInfoBlock(std::uint8_t* out512);
  // Request 11: the number of card slots.
  CommandResult GetSlotCount(std::uint8_t& count);
  // Request 26: the 8-byte firmware revision (the USB 2.0 firmware's record).
  CommandResult GetFirmwareRevision(std::uint8_t* out8);
  // Request 32: `count` blocks of 512 bytes at a device address. The reader
  // accepts only the Memory Stick jump block at kInfoBlockAddress.
  CommandResult WriteBlock(std::uint32_t address, std::uint32_t count, const std::uint8_t* data);
  // Request 20.
  CommandResult EnterIsp();
  // Request 21.
  CommandResult GetIspStatus(std::uint8_t& status);
  // Request 22: `length` image bytes, mode 0 program, any other verify.
  CommandResult TransferImage(const std::uint8_t* image, std::uint32_t length, unsigned mode);

  // Plugged into a hub whose bus it shares with the hub's other readers.
  void PlugIntoHub(std::shared_ptr<Bus> bus) { bus_ = std::move(bus); }
  Bus* Hub() const { return bus_.get(); }

  // Unplugged and plugged in again: any loader stops; after a program pass
  // the reader runs the new firmware and presents the identity it carries.
  void Replug();

  unsigned SlotCount() const { return config_.slotCount; }
  const ReaderConfig& Config() const { return config_; }
  const ReaderState& State() const { return state_; }
  const ReaderIdentity& Identity() const { return state_.identity; }
  const std::vector<std::uint8_t>& Flash() const { return state_.flash; }
  const std::vector<std::uint8_t>& MsFlash() const { return state_.msFlash; }
  ReaderMode Mode() const { return state_.mode; }
  const std::vector<CommandRecord>& Log() const { return state_.log; }
  // Whether every command goes into Log(), as tests read it; a long session
  // of the launcher, which never reads it, keeps none, so its memory stays flat.
  void KeepLog(bool keep) { keepLog_ = keep; }
  const std::vector<std::string>& Violations() const { return state_.violations; }
  const FaultInjector& Faults() const { return faults_; }

 private:
  // Runs one command: consults the faults, runs `body` (true = answered,
  // false = check condition) unless a fault ends the command first, then
  // logs and times it. `phaseBytes` is what the data phase carries.
  template <typename Body>
  CommandResult Perform(CommandRecord record, std::uint32_t phaseBytes, Body body);

  bool AnswerInquiry(std::uint8_t* data, std::uint32_t length) const;
  bool AnswerInfoBlock(std::uint8_t* data, std::uint32_t length) const;
  bool AnswerStatus(std::uint8_t* data, std::uint32_t length, const FaultDecision& fault) const;
  bool Jump(const FaultDecision& fault);
  bool MsJump(std::uint32_t address, std::uint32_t count, const std::uint8_t* data,
              const FaultDecision& fault);
  bool Transfer(const std::uint8_t* image, std::uint32_t length, bool program, const FaultDecision& fault);
  bool AnswersIdentity() const { return state_.mode != ReaderMode::kIspLoader; }
  std::uint64_t DeviceMicros(std::uint32_t phaseBytes) const;

  ReaderConfig config_;
  ReaderState state_;
  FaultInjector faults_;
  bool keepLog_ = true;
  std::shared_ptr<Bus> bus_;
};

}  // namespace sim
