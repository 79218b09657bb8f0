/*
 * Simulates the port drivers through which a tool reaches the readers, in two request formats.
 * InstallPortDrivers turns the world's drivers section into one device per installed driver, with
 * a DriverSetup of its own. Control checks the control code and passes the block to Numbered or
 * Usb20, which compare its fields with what the driver takes before a reader sees the command. For
 * reader commands, Finish then charges the device time and decides success, and only after that
 * does an answer reach the caller's buffer. A malformed request is recorded as a violation; an
 * absent reader only makes the call fail.
 */
#include "sim/port_drivers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/address32.h"
#include "platform/bytes.h"
#include "sim/machine.h"
#include "sim/reader.h"
#include "sim/world_sections.h"

namespace sim {

namespace {

using nlohmann::json;

constexpr std::size_t kNumber = 0;
constexpr std::size_t kParameter1 = 4;
constexpr std::size_t kParameter2 = 8;
constexpr std::size_t kAddress = 12;
constexpr DWORD kPortRequestSize = 16;

// Offsets in the 40-byte block, after the request number at 0. The command block has a 16-byte
// field of which 12 bytes are used, so the direction follows at 12 + 16 = 28; kScsiCdbField is
// that width, not an offset.
constexpr std::size_t kScsiReader = 4;
constexpr std::size_t kScsiSlot = 8;
constexpr std::size_t kScsiCdb = 12;
constexpr std::size_t kScsiCdbField = 16;
constexpr std::size_t kScsiDirection = 28;
constexpr std::size_t kScsiLength = 32;
constexpr std::size_t kScsiAddress = 36;
constexpr DWORD kScsiRequestSize = 40;
constexpr std::size_t kCdbLength = 12;

constexpr std::uint32_t kCountReply = 8;
constexpr std::uint32_t kOneByte = 1;
// The status read moves 28 bytes and returns the first 8 as output.
constexpr std::uint32_t kStatusTransfer = 28;
constexpr std::uint32_t kStatusOutput = 8;
// The driver takes at most one 64 KiB buffer per write.
constexpr std::uint32_t kMaxWriteBlocks = 128;
constexpr std::uint32_t kMaxImage = 65536;

// Numbered requests, by number.
enum class Parameter1 { kZero, kInfoBlockAddress, kDeviceAddress, kImageLength };
// What the low 16 bits of parameter 2 must hold: 0, 1, a block count of 1 to 128, or a mode of 0
// or 1.
enum class Low { kZero, kOne, kBlockCount, kMode };
// One accepted request. outLength is matched exactly, not as a minimum; for requests 32 and 22 it
// is 0 because their data goes to the driver through the address.
struct NumberedRule {
  std::uint32_t number;
  Parameter1 parameter1;
  bool namesReader;
  Low low;
  std::uint32_t outLength;
};
// Numbered refuses a number that has no row here. A new row also needs a case in its command
// switch, because the default there runs TransferImage, and a size in written if it answers
// through the buffer.
constexpr NumberedRule kNumberedRules[] = {
    {10, Parameter1::kZero, false, Low::kZero, kCountReply},
    {11, Parameter1::kZero, true, Low::kZero, kCountReply},
    {31, Parameter1::kInfoBlockAddress, true, Low::kOne, kInfoBlockShortSize},
    {1, Parameter1::kInfoBlockAddress, true, Low::kOne, kInfoBlockShortSize},
    {26, Parameter1::kZero, true, Low::kZero, kOneByte},
    {32, Parameter1::kDeviceAddress, true, Low::kBlockCount, 0},
    {20, Parameter1::kZero, true, Low::kZero, kOneByte},
    {21, Parameter1::kZero, true, Low::kZero, kOneByte},
    {22, Parameter1::kImageLength, true, Low::kMode, 0},
};

enum class RequestSet { kNumbered, kUsb20 };

struct DriverSetup {
  std::string name;  // upper case, as in the device path
  RequestSet set = RequestSet::kNumbered;
  // Loaded when opened with FILE_FLAG_DELETE_ON_CLOSE and unloaded when that
  // handle closes.
  bool dynamic = false;
  std::optional<std::uint8_t> deviceCount;
  // Indexed by reader. A missing or empty entry leaves the answer to the reader, so the list may
  // be shorter than the number of readers.
  std::vector<std::optional<std::uint8_t>> slotCounts;
};

std::string Number(std::uint32_t value) {
  return std::to_string(value);
}

std::string HexNumber(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// The device of one installed driver. Its setup stays as installed; open_ is the only state that
// changes, and it limits the device to one handle at a time.
class PortDriverDevice final : public Device {
 public:
  explicit PortDriverDevice(DriverSetup setup) : setup_(std::move(setup)) {}

  bool Open(Machine& machine, const OpenFile& file) override {
    const DWORD flags = setup_.dynamic ? platform::FILE_FLAG_DELETE_ON_CLOSE : 0;
    // Flags must match exactly: a dynamic driver needs FILE_FLAG_DELETE_ON_CLOSE and the others
    // must not have it. That match is what lets Closed tell from the handle's flags whether to
    // record the unloading.
    if (file.access != (platform::GENERIC_READ | platform::GENERIC_WRITE) || file.share != 0 ||
        file.flags != flags) {
      machine.Violation(file.path + ": the driver's device opens for reading and writing, unshared, " +
                        (setup_.dynamic ? "with FILE_FLAG_DELETE_ON_CLOSE" : "without flags"));
      return false;
    }
    if (open_) return false;
    open_ = true;
    if (setup_.dynamic) machine.Record({{"driver", setup_.name}, {"event", "loaded"}});
    return true;
  }

  void Closed(Machine& machine, const OpenFile& file) override {
    open_ = false;
    // The system unloads a dynamically loaded driver when its last handle
    // opened with FILE_FLAG_DELETE_ON_CLOSE closes.
    if ((file.flags & platform::FILE_FLAG_DELETE_ON_CLOSE) != 0)
      machine.Record({{"driver", setup_.name}, {"event", "unloaded"}});
  }

  BOOL Control(Machine& machine, const OpenFile&, DWORD code, void* in, DWORD inLength, void* out,
               DWORD outLength, DWORD* returned) override {
    *returned = 0;
    const DWORD expected =
        setup_.set == RequestSet::kNumbered ? port_drivers::kNumberedCode : port_drivers::kUsb20Code;
    if (code != expected)
      return Refuse(machine, "control code " + Number(code) + " is not " + Number(expected));
    if (in == nullptr) return Refuse(machine, "no request block");
    const auto* block = static_cast<const std::uint8_t*>(in);
    if (setup_.set == RequestSet::kNumbered)
      return Numbered(machine, block, inLength, out, outLength, returned);
    return Usb20(machine, block, inLength, out, outLength, returned);
  }

 private:
  BOOL Refuse(Machine& machine, const std::string& reason) {
    machine.Violation(setup_.name + " " + reason);
    return 0;
  }

  // The driver writes its answer where the block's address points; that
  // must be the call's own output buffer.
  static std::uint8_t* Buffer(const std::uint8_t* block, std::size_t field, void* out) {
    void* buffer = platform::FromAddress32(bytes::GetLe32(block + field));
    // A null address fails even when out is null too, so requests with output length 0 also need a
    // real buffer.
    return buffer != nullptr && buffer == out ? static_cast<std::uint8_t*>(buffer) : nullptr;
  }

  // The pointer is borrowed from the machine. It is null for an index without a reader; the
  // callers then fail without a violation, since the request itself was well formed.
  Reader* ReaderAt(Machine& machine, std::uint32_t index) {
    return index < machine.Readers().size() ? machine.Readers()[index].get() : nullptr;
  }

  std::uint8_t DeviceCount(Machine& machine) const {
    // Capped because the reply is one byte: 300 readers report 255, where a bare cast would give
    // 44.
    return setup_.deviceCount.value_or(
        static_cast<std::uint8_t>(std::min<std::size_t>(machine.Readers().size(), 255)));
  }

  // The reader's answer, unless the world gives the driver a slot count of its own.
  CommandResult SlotCount(Reader& reader, std::uint32_t index, std::uint8_t& count) const {
    if (index < setup_.slotCounts.size() && setup_.slotCounts[index].has_value()) {
      count = *setup_.slotCounts[index];
      return CommandResult{};
    }
    return reader.GetSlotCount(count);
  }

  // Device time passes; a reader that never answers fails after the timeout.
  static bool Finish(Machine& machine, const CommandResult& result) {
    // A hang is charged the timeout instead of the command's own time. Any other outcome takes its
    // time before Good is asked, so a failed command costs time too.
    if (result.outcome == CommandOutcome::kHang) {
      machine.Clock().Advance(std::uint64_t{port_drivers::kTimeoutSeconds} * 1000000u);
      return false;
    }
    machine.DeviceWait(result);
    return result.Good();
  }

  BOOL Numbered(Machine& machine, const std::uint8_t* block, DWORD inLength, void* out, DWORD outLength,
                DWORD* returned) {
    // The size comes first because the fields below are read from the block without further bounds
    // checks.
    if (inLength != kPortRequestSize)
      return Refuse(machine, "request of " + Number(inLength) + " bytes, the block is 16");
    const std::uint32_t number = bytes::GetLe32(block + kNumber);
    const std::uint32_t parameter1 = bytes::GetLe32(block + kParameter1);
    const std::uint32_t parameter2 = bytes::GetLe32(block + kParameter2);
    // Parameter 2 packs three values: 0x01000080 is reader 1, slot 0 and low half 128.
    const std::uint32_t index = parameter2 >> 24;
    const std::uint32_t slot = (parameter2 >> 16) & 0xFFu;
    const std::uint32_t low = parameter2 & 0xFFFFu;
    const std::string what = "request " + Number(number);
    const NumberedRule* rule = nullptr;
    for (const NumberedRule& r : kNumberedRules)
      if (r.number == number) rule = &r;
    if (rule == nullptr) return Refuse(machine, what + " is not a request of the driver");
    std::uint8_t* buffer = Buffer(block, kAddress, out);
    if (buffer == nullptr)
      return Refuse(machine, what + ": the buffer address is not the output buffer of the call");
    if (outLength != rule->outLength)
      return Refuse(machine,
                    what + ": output length " + Number(outLength) + ", expected " + Number(rule->outLength));
    if (slot != 0) return Refuse(machine, what + ": slot " + Number(slot) + ", the tool names slot 0");
    if (!rule->namesReader && index != 0)
      return Refuse(machine, what + ": names no reader, parameter 2 must be 0");
    bool parameter1Ok = false;
    switch (rule->parameter1) {
      case Parameter1::kZero:
        parameter1Ok = parameter1 == 0;
        break;
      case Parameter1::kInfoBlockAddress:
        // The right-hand name is the constant, not the scoped enumerator of the same name.
        parameter1Ok = parameter1 == kInfoBlockAddress;
        break;
      case Parameter1::kDeviceAddress:
        parameter1Ok = true;
        break;
      case Parameter1::kImageLength:
        parameter1Ok = parameter1 >= 1 && parameter1 <= kMaxImage;
        break;
    }
    if (!parameter1Ok) return Refuse(machine, what + ": parameter 1 is " + HexNumber(parameter1));
    bool lowOk = false;
    switch (rule->low) {
      case Low::kZero:
        lowOk = low == 0;
        break;
      case Low::kOne:
        lowOk = low == 1;
        break;
      case Low::kBlockCount:
        lowOk = low >= 1 && low <= kMaxWriteBlocks;
        break;
      case Low::kMode:
        lowOk = low <= 1;
        break;
    }
    if (!lowOk) return Refuse(machine, what + ": parameter 2 low half is " + Number(low));

    // Answered before a reader is looked up, so it works in a world without readers, and no device
    // time passes. The reply is the count followed by seven zero bytes.
    if (number == 10) {
      std::memset(buffer, 0, kCountReply);
      buffer[0] = DeviceCount(machine);
      *returned = kCountReply;
      return 1;
    }
    Reader* reader = ReaderAt(machine, index);
    if (reader == nullptr) return 0;
    CommandResult result;
    // Answers collect here, zeroed, so a failed command leaves the caller's buffer alone and the
    // count of request 11 goes out followed by seven zeros.
    std::uint8_t answer[kInfoBlockShortSize] = {};
    switch (number) {
      case 11:
        result = SlotCount(*reader, index, answer[0]);
        break;
      case 31:
      case 1:
        result = reader->ReadInfoBlock(answer);
        break;
      case 26:
        result = reader->GetFirmwareRevision(answer);
        break;
      case 32:
        // Here the address names data to be sent. The output length is 0 and tells nothing about
        // the buffer's size, so the caller must have that many blocks behind the address; the same
        // holds for request 22 and its parameter1 bytes.
        result = reader->WriteBlock(parameter1, low, buffer);
        break;
      case 20:
        result = reader->EnterIsp();
        break;
      case 21:
        result = reader->GetIspStatus(answer[0]);
        break;
      default:  // 22, the only other request in the table
        result = reader->TransferImage(buffer, parameter1, low);
        break;
    }
    if (!Finish(machine, result)) return 0;
    // What goes back through the address; the revision request writes its
    // whole 8-byte record although the call's output is 1 byte.
    std::uint32_t written = 0;
    // Requests 32, 20 and 22 keep 0 and copy nothing back. Request 26 needs room for 8 bytes at
    // the address, although its output length is 1.
    if (number == 11) written = kCountReply;
    if (number == 31 || number == 1) written = kInfoBlockShortSize;
    if (number == 26) written = 8;
    if (number == 21) written = kOneByte;
    std::memcpy(buffer, answer, written);
    *returned = outLength;
    return 1;
  }

  BOOL Usb20(Machine& machine, const std::uint8_t* block, DWORD inLength, void* out, DWORD outLength,
             DWORD* returned) {
    // The size picks the layout before the number is looked at: numbers 1 and 2 are valid only in
    // a 16-byte block, number 3 only in a 40-byte one.
    if (inLength != kPortRequestSize && inLength != kScsiRequestSize)
      return Refuse(machine, "request of " + Number(inLength) + " bytes, the blocks are 16 and 40");
    const std::uint32_t number = bytes::GetLe32(block + kNumber);
    if (inLength == kPortRequestSize) return Usb20Count(machine, block, number, out, outLength, returned);
    const std::string what = "request 3";
    if (number != 3) return Refuse(machine, "a 40-byte request is number 3, not " + Number(number));
    std::uint8_t* buffer = Buffer(block, kScsiAddress, out);
    if (buffer == nullptr)
      return Refuse(machine, what + ": the buffer address is not the output buffer of the call");
    const std::uint32_t index = bytes::GetLe32(block + kScsiReader);
    const std::uint32_t slot = bytes::GetLe32(block + kScsiSlot);
    const std::uint32_t directionField = bytes::GetLe32(block + kScsiDirection);
    const std::uint32_t length = bytes::GetLe32(block + kScsiLength);
    const std::uint8_t* cdb = block + kScsiCdb;
    if (index > 0xFFu) return Refuse(machine, what + ": reader " + Number(index));
    if (slot != 0) return Refuse(machine, what + ": slot " + Number(slot) + ", the tool names slot 0");
    if (!std::all_of(cdb + kCdbLength, cdb + kScsiCdbField, [](std::uint8_t b) { return b == 0; }))
      return Refuse(machine, what + ": the 4 bytes after the command block are not 0");
    if (directionField > 2) return Refuse(machine, what + ": direction " + Number(directionField));
    const bool statusRead = cdb[0] == kOpFamily06 && cdb[1] == kSubGetIspStatus;
    // The output length normally equals the transfer length. The status read is the exception:
    // with direction 1 and length 28, the call must come with an output length of 8.
    std::uint32_t wantedOut = length;
    if (directionField == 0 && length != 0)
      return Refuse(machine, what + ": no data phase with a transfer length");
    if (statusRead && directionField == 1 && length == kStatusTransfer) wantedOut = kStatusOutput;
    if (outLength != wantedOut)
      return Refuse(machine,
                    what + ": output length " + Number(outLength) + ", expected " + Number(wantedOut));
    Reader* reader = ReaderAt(machine, index);
    if (reader == nullptr) return 0;
    const DataDirection direction = directionField == 0   ? DataDirection::kNone
                                    : directionField == 1 ? DataDirection::kIn
                                                          : DataDirection::kOut;
    // The reader works on a copy, so a command that fails leaves the caller's buffer as it was.
    std::vector<std::uint8_t> phase(length);
    if (direction == DataDirection::kOut) std::copy(buffer, buffer + length, phase.begin());
    const CommandResult result =
        reader->ExecuteCdb(CdbPath::kUsb20PortDriver, 0, cdb, kCdbLength, direction, phase.data(), length);
    // Passes on the reader's latest complaint, so the reader must have stored one whenever it sets
    // violation. The call's result still comes from Finish.
    if (result.violation) machine.Violation(setup_.name + " " + reader->Violations().back());
    if (!Finish(machine, result)) return 0;
    if (direction == DataDirection::kIn) std::copy(phase.begin(), phase.begin() + result.transferred, buffer);
    *returned = outLength;
    return 1;
  }

  // Serves request 1, the device count, and request 2, the slot count of one reader. Parameter 2
  // may hold only a reader index in its top byte: 0x01000000 names reader 1 for request 2 and is
  // refused for request 1, which names none.
  BOOL Usb20Count(Machine& machine, const std::uint8_t* block, std::uint32_t number, void* out,
                  DWORD outLength, DWORD* returned) {
    const std::string what = "request " + Number(number);
    if (number != 1 && number != 2)
      return Refuse(machine, "a 16-byte request is number 1 or 2, not " + Number(number));
    std::uint8_t* buffer = Buffer(block, kAddress, out);
    if (buffer == nullptr)
      return Refuse(machine, what + ": the buffer address is not the output buffer of the call");
    if (outLength != kCountReply)
      return Refuse(machine, what + ": output length " + Number(outLength) + ", expected 8");
    const std::uint32_t parameter2 = bytes::GetLe32(block + kParameter2);
    const std::uint32_t index = parameter2 >> 24;
    if (bytes::GetLe32(block + kParameter1) != 0 || (parameter2 & 0x00FFFFFFu) != 0 ||
        (number == 1 && index != 0))
      return Refuse(machine, what + ": parameters " + HexNumber(bytes::GetLe32(block + kParameter1)) + ", " +
                                 HexNumber(parameter2));
    std::uint8_t count = 0;
    if (number == 1) {
      count = DeviceCount(machine);
    } else {
      Reader* reader = ReaderAt(machine, index);
      if (reader == nullptr || !Finish(machine, SlotCount(*reader, index, count))) return 0;
    }
    std::memset(buffer, 0, kCountReply);
    buffer[0] = count;
    *returned = kCountReply;
    return 1;
  }

  DriverSetup setup_;
  bool open_ = false;
};

struct DriverName {
  const char* key;   // in the world's drivers section
  const char* name;  // the device name
};
constexpr DriverName kDrivers[] = {
    {"qndkpdrv", "QNDKPDRV"}, {"kb_mrdr", "KB_MRDR"}, {"qn20disk", "QN20DISK"}};

// The type test refuses negative, fractional and non-numeric values. The range is tested on 64
// bits, so 256 is refused rather than cut to 0.
bool ReadByte(const json& value, const std::string& path, std::uint8_t& out, std::string& error) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) {
    error = path + ": expected a number 0..255";
    return false;
  }
  out = value.get<std::uint8_t>();
  return true;
}

// Booleans do not get here, as InstallPortDrivers keeps the defaults for true. A slot_counts of
// [2, null] gives reader 0 two slots and lets reader 1 answer for itself. On failure setup may be
// partly filled and has to be dropped, as the caller does.
bool ReadSetup(const json& section, const std::string& path, DriverSetup& setup, std::string& error) {
  if (!section.is_object()) {
    error = path + ": expected true, false or an object";
    return false;
  }
  for (const auto& [key, value] : section.items()) {
    const std::string at = path + "." + key;
    if (key == "device_count") {
      std::uint8_t count = 0;
      if (!ReadByte(value, at, count, error)) return false;
      setup.deviceCount = count;
    } else if (key == "slot_counts") {
      if (!value.is_array()) {
        error = at + ": expected an array of numbers 0..255 or null, one per reader";
        return false;
      }
      for (std::size_t i = 0; i < value.size(); ++i) {
        std::uint8_t count = 0;
        if (value[i].is_null()) {
          setup.slotCounts.emplace_back();
          continue;
        }
        if (!ReadByte(value[i], at + "[" + std::to_string(i) + "]", count, error)) return false;
        setup.slotCounts.emplace_back(count);
      }
    } else {
      error = at + ": unknown field";
      return false;
    }
  }
  return true;
}

}  // namespace

// Under a drivers object, only false or a missing key counts as not installed. A null, string or
// number counts as installed, so that InstallPortDrivers reaches ReadSetup and reports it instead
// of ignoring it. The contains test must come before the const lookup, which does not allow a
// missing key.
bool PortDriverInstalled(const json& world, const std::string& name) {
  if (!world.is_object() || !world.contains("drivers") || !world["drivers"].is_object()) return false;
  const json& drivers = world["drivers"];
  return drivers.contains(name) && !(drivers[name].is_boolean() && !drivers[name].get<bool>());
}

// Stops at the first bad section. Drivers earlier in kDrivers have then already been added, so
// after a false result the machine has only part of its drivers, and error says why.
bool InstallPortDrivers(Machine& machine, const json& world, std::string& error) {
  if (!world.contains("drivers")) return true;
  if (!world["drivers"].is_object()) {
    error = "drivers: expected an object";
    return false;
  }
  // Windows 95 and 98: the 95 family before ME.
  const bool windows98 = IsWindows95Family(machine.GetVersion()) && !IsWindowsMe(machine.GetVersion());
  for (const DriverName& driver : kDrivers) {
    if (!PortDriverInstalled(world, driver.key)) continue;
    const json& section = world["drivers"][driver.key];
    DriverSetup setup;
    setup.name = driver.name;
    if (!section.is_boolean() && !ReadSetup(section, std::string("drivers.") + driver.key, setup, error))
      return false;
    // On Windows 95 and 98 the USB 2.0 port driver is the dynamically loaded
    // one with requests of its own; on ME the same file takes the numbered requests.
    if (std::string(driver.key) == "qn20disk" && windows98) {
      setup.set = RequestSet::kUsb20;
      setup.dynamic = true;
    }
    machine.AddDevice(std::string("\\\\.\\") + driver.name,
                      std::make_shared<PortDriverDevice>(std::move(setup)));
  }
  return true;
}

}  // namespace sim
