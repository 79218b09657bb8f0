/*
 * Turns one reader's JSON section into a ReaderConfig and supplies the default identity and
 * revisions. ReaderConfigFromJson walks the keys and hands each to ReadField, which picks the
 * helper for a nested section, a number, a text, a byte list, a flash file or the fault list. A
 * value that does not fit sets the error to its path and what was wrong, and the false result ends
 * the parse there. Values go into a scratch config that replaces the caller's only after the last
 * key has been read, so a section reader may stop halfway without harm to the caller.
 */
#include "sim/reader_config.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/reader_protocol.h"

namespace sim {

using nlohmann::json;

namespace {

template <std::size_t N>
std::array<char, N> Padded(const char* text) {
  // Text longer than N is cut and shorter text is followed by blanks. No terminator is stored, so
  // "01.A" fills a 4-character field completely.
  std::array<char, N> out;
  out.fill(' ');
  std::memcpy(out.data(), text, std::min(N, std::strlen(text)));
  return out;
}

// The result is always false, so a caller can report and fail in one step, with return Fail(...)
// or ok = Fail(...).
bool Fail(std::string& error, const std::string& path, const std::string& what) {
  error = path + ": " + what;
  return false;
}

bool ParseNumberText(const std::string& text, std::uint64_t& out) {
  // The prefix counts only when something follows it, so "0x" alone is taken as decimal and
  // refused at the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::size_t start = hex ? 2 : 0;
  // The limit of 16 digits, leading zeros included, keeps the sum below from overflowing: 16 hex
  // digits fill 64 bits exactly, and the largest 16-digit decimal number is far below 2 to the
  // 64th power.
  if (text.size() == start || text.size() - start > 16) return false;
  out = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      // A sign, a blank or a decimal point ends here as well, so "-1" and "1.5" are refused. By
      // then out may hold the digits read so far.
      return false;
    }
    out = out * (hex ? 16 : 10) + digit;
  }
  return true;
}

// A JSON number, or text in decimal or with "0x" in hex (JSON has no hex numbers).
bool ReadUnsigned(const json& value, const std::string& path, std::uint64_t min, std::uint64_t max,
                  std::uint64_t& out, std::string& error) {
  bool ok = false;
  // Negative and fractional JSON numbers are not unsigned, so they end in the same error as a
  // number out of range.
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    ok = true;
  } else if (value.is_string()) {
    ok = ParseNumberText(value.get<std::string>(), out);
  }
  if (!ok || out < min || out > max) {
    return Fail(error, path,
                "expected a number from " + std::to_string(min) + " to " + std::to_string(max) +
                    " (a JSON number, or text in decimal or \"0x\" hex)");
  }
  return true;
}

template <typename T>
bool ReadInto(const json& value, const std::string& path, std::uint64_t min, std::uint64_t max, T& out,
              std::string& error) {
  // Reading into a wide local first leaves out untouched on failure. The cast is exact only while
  // max fits in T, so a caller must choose max to suit the field's type.
  std::uint64_t number = 0;
  if (!ReadUnsigned(value, path, min, max, number, error)) return false;
  out = static_cast<T>(number);
  return true;
}

// Printable ASCII of at most N characters (exactly N when `exact`), blank-padded.
template <std::size_t N>
bool ReadText(const json& value, const std::string& path, bool exact, std::array<char, N>& out,
              std::string& error) {
  const std::string expected =
      exact ? "expected text of exactly " + std::to_string(N) + " printable characters"
            : "expected text of at most " + std::to_string(N) + " printable characters";
  if (!value.is_string()) return Fail(error, path, expected);
  const std::string text = value.get<std::string>();
  if (text.size() > N || (exact && text.size() != N)) return Fail(error, path, expected);
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second. UTF-8 text beyond ASCII is therefore refused.
    if (c < 0x20 || c > 0x7E) return Fail(error, path, expected);
  }
  out.fill(' ');
  std::memcpy(out.data(), text.data(), text.size());
  return true;
}

// N bytes: a JSON array of N numbers 0..255, or text of 2N hex digits (blanks between them allowed).
template <std::size_t N>
bool ReadBytes(const json& value, const std::string& path, std::array<std::uint8_t, N>& out,
               std::string& error) {
  const std::string expected = "expected " + std::to_string(N) + " bytes: an array of " + std::to_string(N) +
                               " numbers 0..255 or text of " + std::to_string(2 * N) + " hex digits";
  std::array<std::uint8_t, N> bytes{};
  if (value.is_array()) {
    if (value.size() != N) return Fail(error, path, expected);
    for (std::size_t i = 0; i < N; ++i) {
      if (!value[i].is_number_unsigned() || value[i].get<std::uint64_t>() > 255)
        return Fail(error, path, expected);
      bytes[i] = static_cast<std::uint8_t>(value[i].get<std::uint64_t>());
    }
  } else if (value.is_string()) {
    std::string digits;
    for (char c : value.get<std::string>()) {
      // Only the blank is dropped, wherever it stands: "01 10" and "0 110" both become "0110". A
      // tab stays and is refused later.
      if (c != ' ') digits += c;
    }
    if (digits.size() != 2 * N) return Fail(error, path, expected);
    for (std::size_t i = 0; i < N; ++i) {
      std::uint64_t byte = 0;
      // Each pair gets the hex prefix so that ParseNumberText takes letters as digits: "0110" is
      // read as 0x01 and 0x10, giving 1 and 16.
      if (!ParseNumberText("0x" + digits.substr(2 * i, 2), byte)) return Fail(error, path, expected);
      bytes[i] = static_cast<std::uint8_t>(byte);
    }
  } else {
    return Fail(error, path, expected);
  }
  // The bytes are collected apart and copied only here, so a bad one halfway leaves out as it was.
  out = bytes;
  return true;
}

bool ReadFile(const json& value, const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
              std::string& error) {
  if (!value.is_string()) return Fail(error, path, "expected a file name");
  const std::string name = value.get<std::string>();
  const std::string quoted = "\"" + name + "\"";
  // A directory or a device would block or read without end: only a regular
  // file (a link to one counts) of at most the flash's size is read.
  std::error_code ec;
  // A relative name is resolved against the process's working directory. Passing an error code
  // makes these calls report filesystem errors through ec instead of throwing, so they become
  // ordinary messages.
  const std::filesystem::file_status status = std::filesystem::status(name, ec);
  if (ec || !std::filesystem::exists(status)) return Fail(error, path, "cannot open " + quoted);
  if (!std::filesystem::is_regular_file(status)) return Fail(error, path, quoted + " is not a regular file");
  const std::uintmax_t size = std::filesystem::file_size(name, ec);
  if (ec) return Fail(error, path, "cannot open " + quoted);
  // Only a larger file is refused. A smaller one is accepted, and the image then holds just the
  // file's own bytes, without filling up to the limit.
  if (size > limit) {
    return Fail(error, path,
                quoted + " holds " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
                    " of the flash");
  }
  std::ifstream file(name, std::ios::binary);
  if (!file) return Fail(error, path, "cannot open " + quoted);
  // The size as it was checked, should the file grow meanwhile.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Should the file have shrunk since its size was taken, the buffer is cut to what was really
  // read; otherwise the zeros left at its end would pass for image bytes.
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  out = std::move(bytes);
  return true;
}

bool ExpectObject(const json& value, const std::string& path, std::string& error) {
  return value.is_object() || Fail(error, path, "expected an object");
}

bool ReadInquiry(const json& section, ReaderIdentity& identity, std::string& error) {
  if (!ExpectObject(section, "inquiry", error)) return false;
  for (const auto& [key, value] : section.items()) {
    const std::string path = "inquiry." + key;
    bool ok;
    if (key == "vendor") {
      ok = ReadText(value, path, false, identity.inquiryVendor, error);
    } else if (key == "product") {
      ok = ReadText(value, path, false, identity.inquiryProduct, error);
    } else if (key == "revision") {
      ok = ReadText(value, path, false, identity.inquiryRevision, error);
    } else {
      // Unknown keys are errors, so a misspelt field is reported instead of silently leaving the
      // old value in place.
      ok = Fail(error, path, "unknown field");
    }
    if (!ok) return false;
  }
  return true;
}

bool ReadUsb(const json& section, ReaderIdentity& identity, std::string& error) {
  if (!ExpectObject(section, "usb", error)) return false;
  for (const auto& [key, value] : section.items()) {
    const std::string path = "usb." + key;
    bool ok;
    if (key == "manufacturer") {
      ok = ReadText(value, path, false, identity.manufacturer, error);
    } else if (key == "product") {
      ok = ReadText(value, path, false, identity.product, error);
    } else if (key == "serial") {
      // Unlike the other texts, the serial must fill its field: a shorter one is refused, not
      // padded.
      ok = ReadText(value, path, true, identity.serial, error);
    } else if (key == "vid") {
      ok = ReadInto(value, path, 0, 0xFFFF, identity.vid, error);
    } else if (key == "pid") {
      ok = ReadInto(value, path, 0, 0xFFFF, identity.pid, error);
    } else {
      ok = Fail(error, path, "unknown field");
    }
    if (!ok) return false;
  }
  return true;
}

bool ReadDeviceTime(const json& section, DeviceTimeModel& model, std::string& error) {
  if (!ExpectObject(section, "device_time", error)) return false;
  // Both keys set bytesPerSecond, so with both present the result would depend on the order in
  // which the loop visits them.
  if (section.contains("usb") && section.contains("bytes_per_second")) {
    return Fail(error, "device_time", "give either usb or bytes_per_second, not both");
  }
  for (const auto& [key, value] : section.items()) {
    const std::string path = "device_time." + key;
    bool ok = true;
    if (key == "usb") {
      // A value that is not text matches none of the three names and ends in the error below.
      // Asking is_string first avoids the exception that get would throw.
      const std::string speed = value.is_string() ? value.get<std::string>() : "";
      if (speed == "full") {
        model.bytesPerSecond = kFullSpeedBytesPerSecond;
      } else if (speed == "high") {
        model.bytesPerSecond = kHighSpeedBytesPerSecond;
      } else if (speed == "none") {
        model.bytesPerSecond = 0;
      } else {
        ok = Fail(error, path, "expected \"full\", \"high\" or \"none\"");
      }
    } else if (key == "bytes_per_second") {
      ok = ReadInto(value, path, 0, 0xFFFFFFFF, model.bytesPerSecond, error);
    } else if (key == "command_latency_us") {
      ok = ReadInto(value, path, 0, 0xFFFFFFFF, model.commandLatencyMicros, error);
    } else {
      ok = Fail(error, path, "unknown field");
    }
    if (!ok) return false;
  }
  return true;
}

bool ReadFault(const json& entry, const std::string& path, FaultRule& rule, std::string& error) {
  if (!ExpectObject(entry, path, error)) return false;
  // Both keys are demanded up front because the checks after the loop use rule.command and
  // rule.kind, which would otherwise still hold their initial values.
  if (!entry.contains("command")) return Fail(error, path, "needs a command");
  if (!entry.contains("kind")) return Fail(error, path, "needs a kind");
  for (const auto& [key, value] : entry.items()) {
    const std::string field = path + "." + key;
    bool ok = true;
    if (key == "command") {
      if (!value.is_string() || !CommandFromName(value.get<std::string>(), rule.command)) {
        ok = Fail(error, field, "unknown command " + value.dump());
      }
    } else if (key == "kind") {
      if (!value.is_string() || !FaultKindFromName(value.get<std::string>(), rule.kind)) {
        ok = Fail(error, field, "unknown fault kind " + value.dump());
      }
    } else if (key == "byte") {
      ok = ReadInto(value, field, 0, 255, rule.byte, error);
    } else if (key == "skip") {
      ok = ReadInto(value, field, 0, 0xFFFFFFFF, rule.skip, error);
    } else if (key == "count") {
      ok = ReadInto(value, field, 0, 0xFFFFFFFF, rule.count, error);
    } else if (key == "probability") {
      if (!value.is_number() || value.get<double>() < 0.0 || value.get<double>() > 1.0) {
        ok = Fail(error, field, "expected a number from 0 to 1");
      } else {
        rule.probability = value.get<double>();
      }
    } else {
      ok = Fail(error, field, "unknown field");
    }
    if (!ok) return false;
  }
  // This check and the next compare several fields, so they wait until the loop is over:
  // nlohmann's default object visits its keys in sorted order, which puts byte before command and
  // kind.
  if (!FaultAppliesTo(rule.kind, rule.command)) {
    return Fail(error, path,
                std::string("a fault of kind \"") + FaultKindName(rule.kind) + "\" cannot be keyed to \"" +
                    CommandName(rule.command) + "\"");
  }
  const bool takesByte = rule.kind == FaultKind::kAnswer || rule.kind == FaultKind::kJumpStatus;
  // The comparison catches both mistakes: a kind that needs a byte but has none (true against
  // false), and a byte given to a kind that takes none (false against true).
  if (takesByte != entry.contains("byte")) {
    return Fail(
        error, path,
        takesByte ? "needs a byte" : "a byte belongs only to the kinds \"answer\" and \"jump_status\"");
  }
  return true;
}

bool ReadFaults(const json& section, std::vector<FaultRule>& faults, std::string& error) {
  if (!section.is_array()) return Fail(error, "faults", "expected an array");
  std::vector<FaultRule> rules;
  for (std::size_t i = 0; i < section.size(); ++i) {
    // Each entry starts from a fresh rule, so optional fields it leaves out do not carry over from
    // the entry before. The rules keep the array's order.
    FaultRule rule;
    if (!ReadFault(section[i], "faults[" + std::to_string(i) + "]", rule, error)) return false;
    rules.push_back(rule);
  }
  faults = std::move(rules);
  return true;
}

// A top-level key is its own path in messages. The inquiry and usb sections fill different fields
// of the same identity, so the product in one does not overwrite the product in the other.
bool ReadField(const std::string& key, const json& value, ReaderConfig& config, std::string& error) {
  if (key == "inquiry") return ReadInquiry(value, config.identity, error);
  if (key == "usb") return ReadUsb(value, config.identity, error);
  if (key == "usb_fw_revision") return ReadBytes(value, key, config.revisions.usbFw, error);
  if (key == "usb_fw_base_revision") return ReadBytes(value, key, config.revisions.usbFwBase, error);
  if (key == "hw_revision") return ReadBytes(value, key, config.revisions.hardware, error);
  if (key == "ms_fw_revision") return ReadText(value, key, false, config.revisions.msFw, error);
  if (key == "usb20_fw_revision") return ReadBytes(value, key, config.revisions.usb20Fw, error);
  if (key == "aux") return ReadBytes(value, key, config.revisions.aux, error);
  if (key == "ms_loader_revision") return ReadText(value, key, false, config.msLoaderRevision, error);
  if (key == "slots") return ReadInto(value, key, 1, kMaxSlots, config.slotCount, error);
  if (key == "descriptor_base")
    return ReadInto(value, key, 0, kMaxDescriptorBase, config.descriptorBase, error);
  if (key == "flash_fill") return ReadInto(value, key, 0, 255, config.flashFill, error);
  if (key == "flash_file") return ReadFile(value, key, kFlashSize, config.flashImage, error);
  if (key == "ms_flash_fill") return ReadInto(value, key, 0, 255, config.msFlashFill, error);
  if (key == "ms_flash_file") return ReadFile(value, key, kMsFlashSize, config.msFlashImage, error);
  if (key == "device_time") return ReadDeviceTime(value, config.deviceTime, error);
  if (key == "faults") return ReadFaults(value, config.faults, error);
  if (key == "fault_seed") return ReadInto(value, key, 0, 0xFFFFFFFF, config.faultSeed, error);
  return Fail(error, key, "unknown field");
}

}  // namespace

ReaderIdentity ReaderConfig::DefaultIdentity() {
  ReaderIdentity identity;
  identity.inquiryVendor = Padded<8>("");
  identity.inquiryProduct = Padded<16>("USB Reader");
  identity.inquiryRevision = Padded<4>("01.A");
  identity.manufacturer = Padded<24>("Generic");
  identity.product = Padded<16>("Card Reader");
  identity.serial = Padded<12>("000000000001");
  identity.vid = 0x1234;
  identity.pid = 0x5678;
  return identity;
}

// The msFw revision is text of eight characters, while the others set here are raw bytes. The 15
// among them is decimal, the byte 0x0F.
ReaderRevisions ReaderConfig::DefaultRevisions() {
  ReaderRevisions revisions;
  revisions.usbFw = {0x01, 0x10, 0x00, 0x05, 0x06, 15, 0x07, 0x00};
  revisions.usbFwBase = {0x01, 0x00, 0x56, 15};
  revisions.hardware = {0x47, 0x35, 0x43};
  revisions.msFw = Padded<8>("verM1.3a");
  revisions.usb20Fw = {0x02, 0x01, 0x00, 0x05, 0x06, 15, 0x07, 0x00};
  return revisions;
}

std::array<char, 8> ReaderConfig::Text8(const char* text) {
  return Padded<8>(text);
}

bool ReaderConfigFromJson(const json& section, ReaderConfig& config, std::string& error) {
  if (!section.is_object()) {
    error = "a reader must be an object";
    return false;
  }
  // Starts from a newly built config and not from the caller's, so keys left out take the defaults
  // and an empty object yields nothing but defaults. On failure config stays as it was and only
  // error changes.
  ReaderConfig read;
  for (const auto& [key, value] : section.items()) {
    if (!ReadField(key, value, read, error)) return false;
  }
  config = std::move(read);
  return true;
}

}  // namespace sim
