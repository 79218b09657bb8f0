/*
 * Turns the world's "drives" section and its readers' "letters" into devices the simulated machine
 * opens by drive letter. InstallDrives reads and checks the settings first and adds devices only
 * when all of it holds; a bit mask of taken letters, built by ReadDrives and carried on by
 * ReaderDriveLetters, keeps two drives from sharing one. A request to a disk, CD-ROM or card slot
 * runs through PassThroughDrive::Control, which parses it, lets the subclass's Execute answer in a
 * private buffer and copies the outcome back. Network drives stand outside that path and fail each
 * control request.
 */
#include "sim/drives.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/bytes.h"
#include "sim/machine.h"
#include "sim/pass_through_request.h"
#include "sim/reader.h"
#include "sim/world_sections.h"

namespace sim {

namespace {

using nlohmann::json;

constexpr char kSystemDisk = 'C';
// Default letters for card slots count up from here, so D is never handed out by default; a world
// has to name it.
constexpr char kFirstReaderLetter = 'E';

enum class DriveType { kFixed, kCdRom, kNetwork };

// The texts are padded with spaces and carry no terminator, since they are copied as they stand
// into the INQUIRY answer.
struct DriveIdentity {
  std::uint8_t peripheralType = 0;  // 0 direct access, 5 CD-ROM
  bool removable = false;
  std::array<char, 8> vendor{};
  std::array<char, 16> product{};
  std::array<char, 4> revision{};
};

// The letter stays 0 until ReadLetter sets it; ReadDrive succeeds only for an entry that has one.
struct DriveEntry {
  char letter = 0;
  DriveType type = DriveType::kFixed;
  DriveIdentity identity;
};

// Pads with spaces to exactly N characters and cuts what is longer: Blanked<4>("1.0") gives "1.0"
// and one space. No terminating zero is added, so the result must not be used as a C string.
template <std::size_t N>
std::array<char, N> Blanked(const std::string& text) {
  std::array<char, N> out;
  out.fill(' ');
  std::memcpy(out.data(), text.data(), std::min(N, text.size()));
  return out;
}

// Every type other than CD-ROM gets the fixed disk's texts. That includes a network drive, where
// they go unused because NetworkDrive takes no identity.
DriveIdentity DefaultIdentity(DriveType type) {
  DriveIdentity identity;
  if (type == DriveType::kCdRom) {
    identity.peripheralType = 5;
    identity.removable = true;
    identity.vendor = Blanked<8>("OPTICAL");
    identity.product = Blanked<16>("CD-ROM 52X");
    identity.revision = Blanked<4>("1.00");
  } else {
    identity.vendor = Blanked<8>("SYSDISK");
    identity.product = Blanked<16>("FIXED DISK 40GB");
    identity.revision = Blanked<4>("2.10");
  }
  return identity;
}

// The result is always false, so a caller can report and leave in one return statement.
bool Fail(std::string& error, const std::string& path, const std::string& what) {
  error = path + ": " + what;
  return false;
}

// "E", "E:" or "e:".
bool ReadLetter(const json& value, const std::string& path, char& letter, std::string& error) {
  const std::string expected = "expected a drive letter such as \"E:\" (A to Z, C is the system disk)";
  if (!value.is_string()) return Fail(error, path, expected);
  const std::string text = value.get<std::string>();
  // The length is settled before text[0] is read, so an empty string is refused here. "E" and "E:"
  // pass; "E:\" and "EE" do not.
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':'))
    return Fail(error, path, expected);
  // Lower case is folded to upper so that "e" and "E:" mark the same bit in Take, which counts
  // from 'A'.
  char c = text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z' || c == kSystemDisk) return Fail(error, path, expected);
  letter = c;
  return true;
}

// Leaves `out` as it was on failure. Characters outside 0x20 to 0x7E are refused; a byte above
// 0x7F fails one of the two comparisons whether char is signed or not.
template <std::size_t N>
bool ReadText(const json& value, const std::string& path, std::array<char, N>& out, std::string& error) {
  const std::string expected = "expected text of at most " + std::to_string(N) + " printable characters";
  if (!value.is_string()) return Fail(error, path, expected);
  const std::string text = value.get<std::string>();
  if (text.size() > N) return Fail(error, path, expected);
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return Fail(error, path, expected);
  out = Blanked<N>(text);
  return true;
}

// Overwrites only the fields the world names; the others keep what `identity` held on entry, which
// ReadDrive has set to the defaults for the type.
bool ReadInquiry(const json& value, const std::string& path, DriveIdentity& identity, std::string& error) {
  if (!value.is_object()) return Fail(error, path, "expected an object");
  for (const auto& [key, field] : value.items()) {
    const std::string at = path + "." + key;
    bool ok = false;
    if (key == "vendor") {
      ok = ReadText(field, at, identity.vendor, error);
    } else if (key == "product") {
      ok = ReadText(field, at, identity.product, error);
    } else if (key == "revision") {
      ok = ReadText(field, at, identity.revision, error);
    } else {
      ok = Fail(error, at, "unknown field");
    }
    if (!ok) return false;
  }
  return true;
}

// The type is read ahead of the other keys because it decides both the default identity and
// whether "inquiry" is allowed. The contains checks must come first: operator[] on a const json
// object must not be given a missing key.
bool ReadDrive(const json& entry, const std::string& path, DriveEntry& drive, std::string& error) {
  if (!entry.is_object()) return Fail(error, path, "expected an object");
  if (!entry.contains("letter")) return Fail(error, path, "needs a letter");
  if (!entry.contains("type")) return Fail(error, path, "needs a type");
  const json& type = entry["type"];
  if (type == "fixed") {
    drive.type = DriveType::kFixed;
  } else if (type == "cdrom") {
    drive.type = DriveType::kCdRom;
  } else if (type == "network") {
    drive.type = DriveType::kNetwork;
  } else {
    return Fail(error, path + ".type", "expected \"fixed\", \"cdrom\" or \"network\"");
  }
  // Has to precede the loop, or the defaults would wipe out the inquiry texts read there.
  drive.identity = DefaultIdentity(drive.type);
  for (const auto& [key, value] : entry.items()) {
    const std::string at = path + "." + key;
    bool ok = true;
    if (key == "letter") {
      ok = ReadLetter(value, at, drive.letter, error);
    } else if (key == "inquiry" && drive.type != DriveType::kNetwork) {
      ok = ReadInquiry(value, at, drive.identity, error);
    } else if (key != "type") {
      ok = Fail(error, at, key == "inquiry" ? "a network drive answers no INQUIRY" : "unknown field");
    }
    if (!ok) return false;
  }
  return true;
}

// Marks a letter taken; false when it already was.
bool Take(std::uint32_t& taken, char letter, const std::string& path, std::string& error) {
  // Bit 0 stands for A and bit 25 for Z, so E is 0x10. The letter must be upper case A to Z, as
  // ReadLetter delivers it; anything else would shift by a wrong amount.
  const std::uint32_t bit = 1u << (letter - 'A');
  if ((taken & bit) != 0) return Fail(error, path, std::string("drive ") + letter + ": is taken twice");
  taken |= bit;
  return true;
}

// Starts the mask afresh with only C set, so it must run before any reader letters are marked in
// it. A world without "drives" is valid and leaves the list empty. After a failure `drives` may
// already hold the entries before the bad one.
bool ReadDrives(const json& world, std::vector<DriveEntry>& drives, std::uint32_t& taken,
                std::string& error) {
  taken = 1u << (kSystemDisk - 'A');
  if (!world.contains("drives")) return true;
  const json& section = world["drives"];
  if (!section.is_array()) return Fail(error, "drives", "expected an array");
  for (std::size_t i = 0; i < section.size(); ++i) {
    const std::string path = "drives[" + std::to_string(i) + "]";
    DriveEntry drive;
    if (!ReadDrive(section[i], path, drive, error) || !Take(taken, drive.letter, path + ".letter", error))
      return false;
    drives.push_back(drive);
  }
  return true;
}

// Fixed-format sense data of 18 bytes: current error, sense key, additional
// sense code; the rest of the 24 requested bytes stays 0.
constexpr std::uint8_t kFixedSenseLength = 18;
// Clears spt::kSenseSize bytes first, so `sense` must have room for that many and nothing the
// caller sent there survives.
void PutSense(std::uint8_t* sense, std::uint8_t key, std::uint8_t code) {
  std::memset(sense, 0, spt::kSenseSize);
  sense[0] = 0x70;
  sense[2] = key;
  // Additional sense length: it counts the bytes that follow byte 7, so 18 - 8 = 10.
  sense[7] = kFixedSenseLength - 8;
  sense[12] = code;
}
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kIllegalRequest = 0x05;
// An unknown command gets this code; a known one with a wrong parameter gets the next. Both go
// with the sense key above.
constexpr std::uint8_t kInvalidOperationCode = 0x20;
constexpr std::uint8_t kInvalidFieldInCdb = 0x24;

// A drive that takes IOCTL_SCSI_PASS_THROUGH: reads the buffer strictly, lets
// the medium answer, and completes the request as the system does.
class PassThroughDrive : public Device {
 public:
  explicit PassThroughDrive(char letter) : name_(std::string(1, letter) + ":") {}

  // Access and share are compared for equality, not tested as masks, so an extra bit is refused
  // just like a missing one. Each refusal is also recorded as a violation.
  bool Open(Machine& machine, const OpenFile& file) override {
    if (IsWindows95Family(machine.GetVersion())) {
      machine.Violation("CreateFileA " + file.path +
                        ": the Windows 95 family opens no drive for device requests");
      return false;
    }
    if (file.access != (platform::GENERIC_READ | platform::GENERIC_WRITE) ||
        file.share != (platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE) || file.flags != 0) {
      machine.Violation("CreateFileA " + file.path +
                        ": a drive is opened for reading and writing, shared for both, without flags");
      return false;
    }
    return true;
  }

  // Returns 1 whenever the device answered, even with a check condition; the caller must look at
  // the SCSI status in the buffer to tell. It returns 0 for a malformed request, a hang or a
  // transport failure, and in those cases `out` is not written and the returned length stays 0.
  BOOL Control(Machine& machine, const OpenFile&, DWORD code, void* in, DWORD inLength, void* out,
               DWORD outLength, DWORD* returned) override {
    *returned = 0;
    if (code != platform::IOCTL_SCSI_PASS_THROUGH) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
      machine.Violation(name_ + " control code " + text + " is not IOCTL_SCSI_PASS_THROUGH");
      return 0;
    }
    PassThroughRequest request;
    std::string reason;
    if (!ParsePassThrough(in, inLength, out, outLength, request, reason)) {
      machine.Violation(name_ + " IOCTL_SCSI_PASS_THROUGH: " + reason);
      return 0;
    }
    // The system copies the input into a buffer of its own, the driver
    // answers there, and the output length of it goes back to the caller.
    std::vector<std::uint8_t> system(std::max(inLength, outLength), 0);
    // Only inLength bytes come from the caller; if the output is longer, the rest of the buffer
    // stays zero.
    std::memcpy(system.data(), in, inLength);
    std::uint8_t* data = system.data() + spt::kData;
    const CommandResult result = Execute(machine, request, data, system.data() + spt::kSense);
    if (result.outcome == CommandOutcome::kHang) {
      // The device never answers: the system gives up when the request's
      // timeout has passed.
      machine.Clock().Advance(std::uint64_t{request.timeoutSeconds} * 1000000u);
      return 0;
    }
    // Comes before the transport failure check, so a broken transfer also goes through the wait.
    machine.DeviceWait(result);
    if (result.outcome == CommandOutcome::kTransportFailure) return 0;
    const bool good = result.outcome == CommandOutcome::kGood;
    // A hang and a transport failure have already returned, so every other outcome that is not
    // good is reported as a check condition.
    system[spt::kScsiStatus] = good ? 0 : spt::kCheckCondition;
    // For a read the length field is rewritten to what really arrived, 0 after a check condition.
    // For a write it goes back as the caller sent it.
    if (request.dataIn)
      bytes::PutLe32(system.data() + spt::kDataTransferLength, good ? result.transferred : 0);
    // The whole output length is copied, though the count reported may be smaller: a good 36-byte
    // INQUIRY reports spt::kData + 36, while a write or a check condition reports spt::kData
    // alone.
    std::memcpy(out, system.data(), outLength);
    *returned = static_cast<DWORD>(spt::kData + (request.dataIn && good ? result.transferred : 0));
    return 1;
  }

 protected:
  // Runs the command block. For a read the answer goes to `data`; for a
  // check condition the sense data goes to `sense`.
  virtual CommandResult Execute(Machine& machine, const PassThroughRequest& request, std::uint8_t* data,
                                std::uint8_t* sense) = 0;
  const std::string& Name() const { return name_; }

 private:
  // The letter with its colon, such as "E:", used to open violation messages.
  std::string name_;
};

// One card slot of a reader: the reader's logical unit `lun`.
class ReaderSlotDrive final : public PassThroughDrive {
 public:
  ReaderSlotDrive(char letter, Reader& reader, unsigned lun)
      : PassThroughDrive(letter), reader_(reader), lun_(lun) {}

 protected:
  CommandResult Execute(Machine& machine, const PassThroughRequest& request, std::uint8_t* data,
                        std::uint8_t* sense) override {
    // A copy, because the request is const and an INQUIRY has its LUN bits filled in below.
    std::array<std::uint8_t, spt::kCommandLength> cdb = request.cdb;
    if (cdb[0] == kInquiry) {
      // The tool's INQUIRY names logical unit 0: the drive handle decides
      // which unit answers. The block reaches the slot's unit with that
      // unit's number in the LUN bits, where the reader's firmware reads it.
      if (cdb[1] != 0) {
        machine.Violation(Name() + " INQUIRY byte 1 is not 0: the tool addresses the unit through the drive");
        // Refused here, without the reader ever seeing the command.
        PutSense(sense, kIllegalRequest, kInvalidFieldInCdb);
        CommandResult refused;
        refused.outcome = CommandOutcome::kCheckCondition;
        return refused;
      }
      // The unit number sits in the top three bits of byte 1: unit 2 gives 0x40. Only 0 to 7 fit;
      // 8 would be cut to 0.
      cdb[1] = static_cast<std::uint8_t>(lun_ << 5);
    }
    // The reader works on a buffer of exactly the transfer length, filled beforehand only for a
    // write. For a read it starts as zeros.
    std::vector<std::uint8_t> phase(request.transferLength);
    if (!request.dataIn) std::copy(data, data + request.transferLength, phase.begin());
    const DataDirection direction = request.dataIn ? DataDirection::kIn : DataDirection::kOut;
    const CommandResult result = reader_.ExecuteCdb(CdbPath::kPassThrough, lun_, cdb.data(), cdb.size(),
                                                    direction, phase.data(), request.transferLength);
    // Relies on the reader having listed the violation it flags, since back() takes the newest
    // entry and needs a list that is not empty.
    if (result.violation) machine.Violation(Name() + " " + reader_.Violations().back());
    // Only the bytes transferred by a good read are copied. After a short or failed read the
    // remaining data area still holds what the caller sent in.
    if (result.Good() && request.dataIn) std::copy(phase.begin(), phase.begin() + result.transferred, data);
    // Whatever made the reader report a check condition, the sense data is the same: illegal
    // request, invalid field in the command block.
    if (result.outcome == CommandOutcome::kCheckCondition)
      PutSense(sense, kIllegalRequest, kInvalidFieldInCdb);
    return result;
  }

 private:
  // Not owned: the reader belongs to the machine and must outlive this drive.
  Reader& reader_;
  unsigned lun_;
};

// A fixed disk or CD-ROM: its own INQUIRY, and none of the reader's commands.
class IdentityDrive final : public PassThroughDrive {
 public:
  IdentityDrive(char letter, DriveIdentity identity) : PassThroughDrive(letter), identity_(identity) {}

 protected:
  CommandResult Execute(Machine&, const PassThroughRequest& request, std::uint8_t* data,
                        std::uint8_t* sense) override {
    CommandResult result;
    const std::uint8_t* cdb = request.cdb.data();
    // Accepts just one form: 0x12, three zero bytes, length 36, then zeros up to byte 11. A
    // nonzero LUN in byte 1 therefore fails too.
    const bool inquiry =
        cdb[0] == kInquiry && std::all_of(cdb + 1, cdb + 4, [](std::uint8_t b) { return b == 0; }) &&
        cdb[4] == 36 && std::all_of(cdb + 5, cdb + 12, [](std::uint8_t b) { return b == 0; });
    if (!inquiry) {
      result.outcome = CommandOutcome::kCheckCondition;
      // A malformed INQUIRY is blamed on its fields, any other command on its operation code.
      PutSense(sense, kIllegalRequest, cdb[0] == kInquiry ? kInvalidFieldInCdb : kInvalidOperationCode);
      return result;
    }
    std::memset(data, 0, request.transferLength);
    data[0] = identity_.peripheralType;
    // Bit 7 marks a removable medium.
    data[1] = identity_.removable ? 0x80 : 0x00;
    data[2] = 0x02;  // SCSI-2
    data[3] = 0x02;  // response data format
    // Additional length: the bytes after byte 4 of a 36-byte answer, so 31.
    data[4] = 36 - 5;
    // The three texts fill bytes 8 to 15, 16 to 31 and 32 to 35 without gaps, ending exactly at
    // byte 36; a change to an array's size would move it into its neighbour's place.
    std::memcpy(data + 8, identity_.vendor.data(), identity_.vendor.size());
    std::memcpy(data + 16, identity_.product.data(), identity_.product.size());
    std::memcpy(data + 32, identity_.revision.data(), identity_.revision.size());
    result.transferred = request.transferLength;
    return result;
  }

 private:
  DriveIdentity identity_;
};

// A network drive: the redirector knows no SCSI pass-through and fails it
// without reading the buffer.
class NetworkDrive final : public Device {
 public:
  // Unlike PassThroughDrive, this records no violation: the request simply fails with nothing
  // returned.
  BOOL Control(Machine&, const OpenFile&, DWORD, void*, DWORD, void*, DWORD, DWORD* returned) override {
    *returned = 0;
    return 0;
  }
};

// For E the result is \\.\E: with each backslash doubled only in the source.
std::string DrivePath(char letter) {
  return std::string("\\\\.\\") + letter + ":";
}

// The world's section of reader `index`, or null when the reader did not
// come from the world.
const json* ReaderSection(const json& world, std::size_t index) {
  // The tests run left to right, each making the next one valid. The pointer returned leads into
  // `world` and lasts only as long as it does.
  if (!world.contains("readers") || !world["readers"].is_array() || index >= world["readers"].size())
    return nullptr;
  return &world["readers"][index];
}

}  // namespace

// Works in two passes over the machine's readers, which must therefore be plugged in beforehand.
// The "drives" section is read only for the letters it takes; its entries are dropped. `letters`
// is replaced only on success, with one list per reader in reader order and one letter per slot.
bool ReaderDriveLetters(Machine& machine, const json& world, std::vector<std::vector<char>>& letters,
                        std::string& error) {
  std::vector<DriveEntry> drives;
  std::uint32_t taken = 0;
  if (!ReadDrives(world, drives, taken, error)) return false;
  const std::vector<std::unique_ptr<Reader>>& readers = machine.Readers();
  std::vector<std::vector<char>> result(readers.size());
  // Letters the world gives first, so the defaults go around them.
  for (std::size_t i = 0; i < readers.size(); ++i) {
    const json* section = ReaderSection(world, i);
    // A reader with no letters of its own is skipped here and served by the second pass.
    if (section == nullptr || !section->is_object() || !section->contains("letters")) continue;
    const std::string path = "readers[" + std::to_string(i) + "].letters";
    const json& given = (*section)["letters"];
    const unsigned slots = readers[i]->SlotCount();
    if (!given.is_array() || given.size() != slots)
      return Fail(error, path,
                  "expected an array of " + std::to_string(slots) + " drive letters, one per slot");
    for (std::size_t k = 0; k < given.size(); ++k) {
      char letter = 0;
      const std::string at = path + "[" + std::to_string(k) + "]";
      if (!ReadLetter(given[k], at, letter, error) || !Take(taken, letter, at, error)) return false;
      result[i].push_back(letter);
    }
  }
  // Not reset between readers, so the letters run on: a reader of four slots gets E to H and the
  // next one starts at I. If F is already taken, the first gets E, G, H and I.
  char next = kFirstReaderLetter;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    // Letters are given for a whole reader or not at all, so a list that is not empty is complete.
    if (!result[i].empty()) continue;
    for (unsigned k = 0; k < readers[i]->SlotCount(); ++k) {
      while (next <= 'Z' && (taken & (1u << (next - 'A'))) != 0) ++next;
      // Must be tested before the shift below, which is meant for letters up to Z only.
      if (next > 'Z')
        return Fail(error, "readers[" + std::to_string(i) + "]", "no drive letter left for its slots");
      taken |= 1u << (next - 'A');
      result[i].push_back(next);
    }
  }
  letters = std::move(result);
  return true;
}

// Both readings finish before the first AddDevice, so a faulty world adds no drive at all.
// ReadDrives runs here for the entries and again inside ReaderDriveLetters for the letter mask.
bool InstallDrives(Machine& machine, const json& world, std::string& error) {
  std::vector<DriveEntry> drives;
  std::uint32_t taken = 0;
  std::vector<std::vector<char>> letters;
  if (!ReadDrives(world, drives, taken, error) || !ReaderDriveLetters(machine, world, letters, error))
    return false;
  // Added in every world: C cannot be named in the settings, so no entry replaces it.
  machine.AddDevice(DrivePath(kSystemDisk),
                    std::make_shared<IdentityDrive>(kSystemDisk, DefaultIdentity(DriveType::kFixed)));
  for (const DriveEntry& drive : drives) {
    std::shared_ptr<Device> device;
    if (drive.type == DriveType::kNetwork) {
      device = std::make_shared<NetworkDrive>();
    } else {
      device = std::make_shared<IdentityDrive>(drive.letter, drive.identity);
    }
    machine.AddDevice(DrivePath(drive.letter), device);
  }
  // The indexes carry the meaning: list i belongs to reader i, and position k in it becomes the
  // logical unit number. Reordering either would connect letters to the wrong slots.
  for (std::size_t i = 0; i < letters.size(); ++i) {
    for (std::size_t k = 0; k < letters[i].size(); ++k) {
      machine.AddDevice(
          DrivePath(letters[i][k]),
          std::make_shared<ReaderSlotDrive>(letters[i][k], *machine.Readers()[i], static_cast<unsigned>(k)));
    }
  }
  return true;
}

}  // namespace sim
