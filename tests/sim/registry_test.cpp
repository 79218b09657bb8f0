// The registry keys in which the drivers and the USB storage enumerator
// leave each slot's drive letter, built from the world's readers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "sim/machine.h"

namespace {

using platform::DWORD;
using platform::HKEY;

// A reader whose identity shows every rule of the key forms: a blank inside
// the vendor, a blank first revision character, two slots on E: and G:.
constexpr const char* kReader =
    R"({"inquiry": {"vendor": "AB CD", "product": "Card Reader", "revision": " 1A"},
  "usb": {"serial": "124B17340056", "vid": "0x1b2c", "pid": "0x0a05"}, "slots": 2, "letters": ["E:", "G:"]})";

// The vendor, product and revision parts of this form are fixed text, so two readers differ in it
// just by VID, PID and serial. The tests append a two-digit slot number: slot 1 of kReader ends in
// "124B1734005601".
const std::string kQnSysDrv =
    "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QNSYSDRV&DISK&0000USB&VID_1b2c&PID_0a05&124B17340056";
// The middle part is built from fixed-width fields with blanks turned into underscores. "AB CD"
// fills 8 characters as "AB_CD___", "Card Reader" fills 16, and the blank that begins " 1A" adds
// one more underscore, 25 characters in all.
const std::string kQn20SysD =
    "Enum\\SCSI\\AB_CD___Card_Reader______\\QN20SYSD&DISK&0000USB&VID_1b2c&PID_0a05&124B17340056";
// After the same 25 characters this form repeats the fields without padding, so the revision " 1A"
// appears whole as "REV__1A". The slot follows the last ampersand as its digit and two zeros:
// "000" for slot 0, "100" for slot 1.
const std::string kUsbStor =
    "Enum\\SCSI\\AB_CD___Card_Reader______\\USBSTOR&DISK&VEN_AB_CD&PROD_Card_Reader&REV__1A&124B17340056&";

// Malformed JSON throws from parse, while a world that parses but is refused gives null and a
// message. The check is EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
std::unique_ptr<sim::Machine> World(const std::string& json) {
  std::string error;
  auto machine = sim::Machine::FromWorld(nlohmann::json::parse(json), error);
  EXPECT_NE(machine, nullptr) << error;
  return machine;
}

// The letter as the tool reads it: the first character of the value read
// into 5 bytes; "-" when the key does not open, "0" when the value is missing.
std::string LetterAt(sim::Machine& machine, const std::string& key) {
  HKEY handle = 0;
  if (machine.RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, key.c_str(), 0, platform::KEY_READ, &handle) !=
      platform::ERROR_SUCCESS)
    return "-";
  // Zero-filled, so no leftover bytes can pass for a letter. The size goes in as the buffer's
  // capacity, 5.
  std::uint8_t value[5] = {};
  DWORD size = sizeof value;
  const auto status =
      machine.RegQueryValueExA(handle, "CurrentDriveLetterAssignment", nullptr, nullptr, value, &size);
  // The key is closed before the status is looked at, so a missing value leaves no handle open.
  // The early return above has no handle to close.
  machine.RegCloseKey(handle);
  return status == platform::ERROR_SUCCESS ? std::string(1, static_cast<char>(value[0])) : "0";
}

// The forms are listed outright and no drivers are given, so this test checks how keys are spelled
// apart from the rules that choose them.
TEST(Registry, EachFormNamesTheSlotOfItsReader) {
  auto machine =
      World(std::string(R"({"windows": "me", "registry": {"forms": ["qnsysdrv", "qn20sysd", "usbstor"]},
    "readers": [)") +
            kReader + "]}");
  EXPECT_EQ(LetterAt(*machine, kQnSysDrv + "00"), "E");
  EXPECT_EQ(LetterAt(*machine, kQnSysDrv + "01"), "G");
  EXPECT_EQ(LetterAt(*machine, kQn20SysD + "00"), "E");
  EXPECT_EQ(LetterAt(*machine, kQn20SysD + "01"), "G");
  EXPECT_EQ(LetterAt(*machine, kUsbStor + "000"), "E");
  EXPECT_EQ(LetterAt(*machine, kUsbStor + "100"), "G");
  // The reader has slots 0 and 1, so a key for slot 2 must not open at all, which "-" tells apart
  // from a key without a value.
  EXPECT_EQ(LetterAt(*machine, kQnSysDrv + "02"), "-");
  EXPECT_TRUE(machine->Violations().empty());
}

// The same driver can lead to different forms: qn20disk alone gives "010" under 98 but "101" under
// me. An entry set to false counts as not installed, as the last case shows.
TEST(Registry, TheInstalledDriversAndTheVersionDecideWhichKeysExist) {
  struct Case {
    const char* windows;
    const char* drivers;
    const char* present;  // qnsysdrv, qn20sysd, usbstor: 1 when present
  } cases[] = {
      {"98", R"({"kb_mrdr": true})", "100"},  {"98", R"({"qndkpdrv": true, "qn20disk": true})", "110"},
      {"98", R"({"qn20disk": true})", "010"}, {"me", R"({})", "001"},
      {"me", R"({"qn20disk": true})", "101"}, {"xp", R"({"kb_mrdr": true})", "100"},
      {"98", R"({"kb_mrdr": false})", "000"},
  };
  for (const Case& c : cases) {
    auto machine = World(std::string(R"({"windows": ")") + c.windows + R"(", "drivers": )" + c.drivers +
                         R"(, "readers": [)" + kReader + "]}");
    // Each digit is 1 just when slot 0 reads back as "E", so a missing key and a key without its
    // value both count as 0.
    const std::string seen = std::string(LetterAt(*machine, kQnSysDrv + "00") == "E" ? "1" : "0") +
                             (LetterAt(*machine, kQn20SysD + "00") == "E" ? "1" : "0") +
                             (LetterAt(*machine, kUsbStor + "000") == "E" ? "1" : "0");
    EXPECT_EQ(seen, c.present) << c.windows << " " << c.drivers;
  }
}

// An entry without "part" removes the whole key, and "part": "value" keeps the key but drops the
// letter. An entry that names just a reader is not limited to a slot or form. Slots not matched
// keep their letters, as slot 1 of the qnsysdrv form shows.
TEST(Registry, AWorldCanLeaveOutKeysOrTheirLetters) {
  auto machine = World(std::string(R"({"windows": "me", "drivers": {"qndkpdrv": true},
    "registry": {"leave_out": [{"reader": 0, "slot": 1, "form": "usbstor"},
                               {"reader": 0, "slot": 0, "form": "qnsysdrv", "part": "value"},
                               {"reader": 1}]},
    "readers": [)") + kReader +
                       R"(, {"usb": {"serial": "000000000002"}}]})");
  EXPECT_EQ(LetterAt(*machine, kUsbStor + "000"), "E");
  EXPECT_EQ(LetterAt(*machine, kUsbStor + "100"), "-");
  EXPECT_EQ(LetterAt(*machine, kQnSysDrv + "00"), "0");
  EXPECT_EQ(LetterAt(*machine, kQnSysDrv + "01"), "G");
  // The second reader states no vid or pid, so its key carries the defaults 1234 and 5678. The
  // final 14 digits are its 12-digit serial and slot "00".
  EXPECT_EQ(LetterAt(*machine,
                     "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QNSYSDRV&DISK&0000USB&VID_1234&PID_5678&"
                     "00000000000200"),
            "-");
}

// The first reader holds E: and G:, and the second asks for no letters. Its two slots therefore
// get F and H, stepping over the G already in use.
TEST(Registry, ASecondReaderTakesTheNextFreeLetters) {
  auto machine = World(std::string(R"({"windows": "98", "drivers": {"kb_mrdr": true}, "readers": [)") +
                       kReader + R"(, {"usb": {"serial": "000000000002"}, "slots": 2}]})");
  const std::string second =
      "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QNSYSDRV&DISK&0000USB&VID_1234&PID_5678&000000000002";
  EXPECT_EQ(LetterAt(*machine, second + "00"), "F");
  EXPECT_EQ(LetterAt(*machine, second + "01"), "H");
}

// Each message starts with the path of the faulty element, with list positions counted from 0, so
// "other" is reported at forms[1].
TEST(Registry, InvalidRegistrySectionsAreRefusedWithAMessage) {
  struct Case {
    const char* registry;
    const char* error;
  } cases[] = {
      {"[]", "registry: expected an object"},
      {R"({"forms": ["usbstor", "other"]})",
       "registry.forms[1]: expected \"qnsysdrv\", \"qn20sysd\" or \"usbstor\""},
      {R"({"leave_out": [{"slot": 0}]})", "registry.leave_out[0]: expected an object with a reader"},
      {R"({"leave_out": [{"reader": 3}]})",
       "registry.leave_out[0].reader: expected the index of one of the world's 1 readers"},
      {R"({"leave_out": [{"reader": 0, "part": "letter"}]})",
       "registry.leave_out[0].part: expected \"key\" or \"value\""},
      {R"({"keys": []})", "registry.keys: unknown field"},
  };
  for (const Case& c : cases) {
    // A fresh string for each case keeps an earlier message from satisfying the comparison. The
    // world has a single empty reader, which makes index 3 out of range.
    std::string error;
    EXPECT_EQ(sim::Machine::FromWorld(
                  nlohmann::json::parse(std::string(R"({"readers": [{}], "registry": )") + c.registry + "}"),
                  error),
              nullptr);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
