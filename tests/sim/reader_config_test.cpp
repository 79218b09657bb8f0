// A reader's section of the world description.
#include "sim/reader_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace sim {
namespace {

using nlohmann::json;

// Copies a fixed-size field into a string with its padding intact, so the tests can compare the
// trailing spaces as well. It takes any container of characters or bytes that has begin and end.
std::string Chars(const auto& field) {
  return std::string(field.begin(), field.end());
}

// An empty object is a valid section, since no field is required. The expected texts show that
// short defaults are filled with spaces to the width of their field: the vendor is eight spaces,
// and "Card Reader" takes five more to reach 16.
TEST(ReaderConfig, AnEmptySectionGivesTheDefaults) {
  ReaderConfig config;
  std::string error;
  ASSERT_TRUE(ReaderConfigFromJson(json::object(), config, error)) << error;
  EXPECT_EQ(Chars(config.identity.inquiryVendor), "        ");
  EXPECT_EQ(Chars(config.identity.inquiryProduct), "USB Reader      ");
  EXPECT_EQ(Chars(config.identity.inquiryRevision), "01.A");
  EXPECT_EQ(Chars(config.identity.manufacturer), "Generic                 ");
  EXPECT_EQ(Chars(config.identity.product), "Card Reader     ");
  EXPECT_EQ(Chars(config.identity.serial), "000000000001");
  EXPECT_EQ(config.identity.vid, 0x1234);
  EXPECT_EQ(config.identity.pid, 0x5678);
  EXPECT_EQ(config.revisions.usbFw,
            (std::array<std::uint8_t, 8>{0x01, 0x10, 0x00, 0x05, 0x06, 15, 0x07, 0x00}));
  EXPECT_EQ(config.revisions.usbFwBase, (std::array<std::uint8_t, 4>{0x01, 0x00, 0x56, 15}));
  EXPECT_EQ(config.revisions.hardware, (std::array<std::uint8_t, 3>{0x47, 0x35, 0x43}));
  EXPECT_EQ(Chars(config.revisions.msFw), "verM1.3a");
  EXPECT_EQ(config.revisions.usb20Fw,
            (std::array<std::uint8_t, 8>{0x02, 0x01, 0x00, 0x05, 0x06, 15, 0x07, 0x00}));
  // Without an aux entry all eight bytes are 0.
  EXPECT_EQ(config.revisions.aux, (std::array<std::uint8_t, 8>{}));
  EXPECT_EQ(Chars(config.msLoaderRevision), "verL1.00");
  EXPECT_EQ(config.slotCount, 1u);
  EXPECT_EQ(config.descriptorBase, 0x0200u);
  EXPECT_EQ(config.flashFill, 0x00);
  EXPECT_TRUE(config.flashImage.empty());
  EXPECT_EQ(config.msFlashFill, 0x00);
  EXPECT_TRUE(config.msFlashImage.empty());
  // Rate and latency both default to 0. Tests that compare exact clock times rely on a reader
  // adding no time of its own unless its section asks for it.
  EXPECT_EQ(config.deviceTime.bytesPerSecond, 0u);
  EXPECT_EQ(config.deviceTime.commandLatencyMicros, 0u);
  EXPECT_TRUE(config.faults.empty());
  EXPECT_EQ(config.faultSeed, 0u);
}

// Mixes the accepted notations on purpose. A number may be a JSON number or text, as with vid
// "0x1B2C" and pid 15694, and a run of bytes may be an array or hex digits. Spaces between the
// digits are ignored, whether after each byte or just once, as in usb20_fw_revision.
TEST(ReaderConfig, ReadsEveryField) {
  const json section = json::parse(R"({
    "inquiry": {"vendor": "VEND", "product": "MULTI CARD", "revision": "2.0"},
    "usb": {"manufacturer": "MAKER", "product": "READER", "serial": "124B17340056", "vid": "0x1B2C", "pid": 15694},
    "usb_fw_revision": [1, 2, 3, 4, 5, 6, 7, 8],
    "usb_fw_base_revision": "01 02 56 0f",
    "hw_revision": "683700",
    "ms_fw_revision": "verM1.2b",
    "ms_loader_revision": "ISP4K",
    "usb20_fw_revision": "0210000601 1f0700",
    "aux": [160, 161, 162, 163, 164, 165, 166, 167],
    "slots": 5,
    "descriptor_base": "0x1006",
    "flash_fill": 255,
    "ms_flash_fill": "0xAA",
    "device_time": {"usb": "high", "command_latency_us": 125},
    "fault_seed": 77,
    "faults": [
      {"command": "get_status", "kind": "answer", "byte": "0x00", "skip": 1, "count": 2},
      {"command": "transfer_verify", "kind": "verify_differs", "probability": 0.25},
      {"command": "enter_isp", "kind": "jump_status", "byte": 157}
    ]
  })");
  ReaderConfig config;
  std::string error;
  ASSERT_TRUE(ReaderConfigFromJson(section, config, error)) << error;
  // Text shorter than its field is padded on the right: "VEND" gets four spaces to reach 8, and
  // "2.0" gets one to reach 4. The serial is different, as it must be exactly 12 characters and is
  // never padded.
  EXPECT_EQ(Chars(config.identity.inquiryVendor), "VEND    ");
  EXPECT_EQ(Chars(config.identity.inquiryProduct), "MULTI CARD      ");
  EXPECT_EQ(Chars(config.identity.inquiryRevision), "2.0 ");
  EXPECT_EQ(Chars(config.identity.manufacturer), "MAKER                   ");
  EXPECT_EQ(Chars(config.identity.product), "READER          ");
  EXPECT_EQ(Chars(config.identity.serial), "124B17340056");
  EXPECT_EQ(config.identity.vid, 0x1B2C);
  // The section gives this value in decimal: 15694 is 0x3D4E.
  EXPECT_EQ(config.identity.pid, 0x3D4E);
  EXPECT_EQ(config.revisions.usbFw, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(config.revisions.usbFwBase, (std::array<std::uint8_t, 4>{0x01, 0x02, 0x56, 0x0F}));
  EXPECT_EQ(config.revisions.hardware, (std::array<std::uint8_t, 3>{0x68, 0x37, 0x00}));
  EXPECT_EQ(Chars(config.revisions.msFw), "verM1.2b");
  EXPECT_EQ(Chars(config.msLoaderRevision), "ISP4K   ");
  EXPECT_EQ(config.revisions.usb20Fw,
            (std::array<std::uint8_t, 8>{0x02, 0x10, 0x00, 0x06, 0x01, 0x1F, 0x07, 0x00}));
  EXPECT_EQ(config.revisions.aux, (std::array<std::uint8_t, 8>{160, 161, 162, 163, 164, 165, 166, 167}));
  EXPECT_EQ(config.slotCount, 5u);
  EXPECT_EQ(config.descriptorBase, 0x1006u);
  EXPECT_EQ(config.flashFill, 0xFF);
  EXPECT_EQ(config.msFlashFill, 0xAA);
  // The speed name "high" is turned into a rate in bytes per second. A section can give
  // bytes_per_second itself instead, but not together with usb.
  EXPECT_EQ(config.deviceTime.bytesPerSecond, 53248000u);
  EXPECT_EQ(config.deviceTime.commandLatencyMicros, 125u);
  EXPECT_EQ(config.faultSeed, 77u);
  // The indexing below needs all three faults to be there, so a wrong count ends the test here.
  ASSERT_EQ(config.faults.size(), 3u);
  EXPECT_EQ(config.faults[0].command, ReaderCommand::kGetStatus);
  EXPECT_EQ(config.faults[0].kind, FaultKind::kAnswer);
  EXPECT_EQ(config.faults[0].byte, 0x00);
  EXPECT_EQ(config.faults[0].skip, 1u);
  EXPECT_EQ(config.faults[0].count, 2u);
  // This fault gives no probability and gets 1.0. The second one gives no count and gets 0.
  EXPECT_EQ(config.faults[0].probability, 1.0);
  EXPECT_EQ(config.faults[1].command, ReaderCommand::kTransferVerify);
  EXPECT_EQ(config.faults[1].kind, FaultKind::kVerifyDiffers);
  EXPECT_EQ(config.faults[1].probability, 0.25);
  EXPECT_EQ(config.faults[1].count, 0u);
  EXPECT_EQ(config.faults[2].kind, FaultKind::kJumpStatus);
  EXPECT_EQ(config.faults[2].byte, 157);
}

TEST(ReaderConfig, ReadsTheFirstFlashContentsFromFiles) {
  const std::string name = "reader_config_test_flash.bin";
  {
    // The inner braces close the stream, and so flush the file, before ReaderConfigFromJson opens
    // it. Without them the reader could find an empty file.
    std::ofstream file(name, std::ios::binary);
    file << "FIRMWARE";
  }
  ReaderConfig config;
  std::string error;
  // The nested braces build a JSON object from name and value pairs. Both fields point at the same
  // file, so one file covers both flashes.
  ASSERT_TRUE(ReaderConfigFromJson({{"flash_file", name}, {"ms_flash_file", name}}, config, error)) << error;
  const std::vector<std::uint8_t> expected = {'F', 'I', 'R', 'M', 'W', 'A', 'R', 'E'};
  // The image keeps the length of the file, 8 bytes here, and is not extended to the size of the
  // flash.
  EXPECT_EQ(config.flashImage, expected);
  EXPECT_EQ(config.msFlashImage, expected);
  {
    std::ofstream file(name, std::ios::binary);
    // One byte more than the 32768 that fit, so the limit itself is tested. Opening the file again
    // for output drops the earlier contents.
    file << std::string(32769, 'x');
  }
  EXPECT_FALSE(ReaderConfigFromJson({{"ms_flash_file", name}}, config, error));
  EXPECT_EQ(error, "ms_flash_file: \"" + name + "\" holds 32769 bytes, more than the 32768 of the flash");
  // Removing the file cleans up and also sets up the next check, which needs a name that cannot be
  // opened.
  std::remove(name.c_str());
  EXPECT_FALSE(ReaderConfigFromJson({{"flash_file", name}}, config, error));
  EXPECT_EQ(error, "flash_file: cannot open \"" + name + "\"");
}

// Each message starts with the path of the field at fault, with dots for nesting and an index for
// array entries. In the case with two faults the first is valid, so the message has to name
// faults[1]. Several cases sit just outside a limit: slots 0 and 6 around 1 to 5, descriptor_base
// 65357 above 65356, a vendor of 9 characters where 8 fit, and a serial of 11 where 12 are needed.
TEST(ReaderConfig, RefusesWrongValuesWithTheFieldNamed) {
  struct Case {
    const char* section;
    const char* error;
  };
  // The faults cases also fix which pairs are allowed. A kind must suit its command, so "answer"
  // cannot go with inquiry, and a byte is required for "answer" but refused for "hang".
  const std::vector<Case> cases = {
      {R"([])", "a reader must be an object"},
      {R"({"colour": "red"})", "colour: unknown field"},
      {R"({"usb": {"serial": "12345678901"}})",
       "usb.serial: expected text of exactly 12 printable characters"},
      {R"({"usb": {"vendor": 1}})", "usb.vendor: unknown field"},
      {R"({"usb": {"vid": 65536}})",
       "usb.vid: expected a number from 0 to 65535 (a JSON number, or text in decimal or \"0x\" hex)"},
      {R"({"usb": {"pid": "0xZZ"}})",
       "usb.pid: expected a number from 0 to 65535 (a JSON number, or text in decimal or \"0x\" hex)"},
      {R"({"usb": "MAKER"})", "usb: expected an object"},
      {R"({"inquiry": {"vendor": "TOOLONGVE"}})",
       "inquiry.vendor: expected text of at most 8 printable characters"},
      {R"({"inquiry": {"product": 5}})", "inquiry.product: expected text of at most 16 printable characters"},
      {R"({"hw_revision": [71, 53]})",
       "hw_revision: expected 3 bytes: an array of 3 numbers 0..255 or text of 6 hex digits"},
      {R"({"aux": "00112233445566zz"})",
       "aux: expected 8 bytes: an array of 8 numbers 0..255 or text of 16 hex digits"},
      {R"({"usb_fw_revision": [1, 2, 3, 4, 5, 6, 7, 256]})",
       "usb_fw_revision: expected 8 bytes: an array of 8 numbers 0..255 or text of 16 hex digits"},
      {R"({"ms_fw_revision": "verM1.2b+"})",
       "ms_fw_revision: expected text of at most 8 printable characters"},
      {R"({"slots": 0})",
       "slots: expected a number from 1 to 5 (a JSON number, or text in decimal or \"0x\" hex)"},
      {R"({"slots": 6})",
       "slots: expected a number from 1 to 5 (a JSON number, or text in decimal or \"0x\" hex)"},
      {R"({"slots": -1})",
       "slots: expected a number from 1 to 5 (a JSON number, or text in decimal or \"0x\" hex)"},
      {R"({"descriptor_base": 65357})",
       "descriptor_base: expected a number from 0 to 65356 (a JSON number, or text in decimal or \"0x\" "
       "hex)"},
      {R"({"device_time": {"usb": "super"}})", "device_time.usb: expected \"full\", \"high\" or \"none\""},
      {R"({"device_time": {"usb": "full", "bytes_per_second": 1000}})",
       "device_time: give either usb or bytes_per_second, not both"},
      {R"({"device_time": {"latency": 1}})", "device_time.latency: unknown field"},
      {R"({"faults": {}})", "faults: expected an array"},
      {R"({"faults": [{"kind": "hang"}]})", "faults[0]: needs a command"},
      {R"({"faults": [{"command": "inquiry"}]})", "faults[0]: needs a kind"},
      {R"({"faults": [{"command": "inquiry", "kind": "explode"}]})",
       "faults[0].kind: unknown fault kind \"explode\""},
      {R"({"faults": [{"command": "format", "kind": "hang"}]})",
       "faults[0].command: unknown command \"format\""},
      {R"({"faults": [{"command": "unknown", "kind": "hang"}]})",
       "faults[0].command: unknown command \"unknown\""},
      {R"({"faults": [{"command": "inquiry", "kind": "hang"}, {"command": "inquiry", "kind": "answer", "byte": 1}]})",
       "faults[1]: a fault of kind \"answer\" cannot be keyed to \"inquiry\""},
      {R"({"faults": [{"command": "read_info", "kind": "drop_write"}]})",
       "faults[0]: a fault of kind \"drop_write\" cannot be keyed to \"read_info\""},
      {R"({"faults": [{"command": "transfer_program", "kind": "verify_differs"}]})",
       "faults[0]: a fault of kind \"verify_differs\" cannot be keyed to \"transfer_program\""},
      {R"({"faults": [{"command": "get_status", "kind": "jump_fails"}]})",
       "faults[0]: a fault of kind \"jump_fails\" cannot be keyed to \"get_status\""},
      {R"({"faults": [{"command": "get_status", "kind": "answer"}]})", "faults[0]: needs a byte"},
      {R"({"faults": [{"command": "get_status", "kind": "hang", "byte": 1}]})",
       "faults[0]: a byte belongs only to the kinds \"answer\" and \"jump_status\""},
      {R"({"faults": [{"command": "get_status", "kind": "hang", "probability": 1.5}]})",
       "faults[0].probability: expected a number from 0 to 1"},
      {R"({"faults": [{"command": "get_status", "kind": "hang", "count": "many"}]})",
       "faults[0].count: expected a number from 0 to 4294967295 (a JSON number, or text in decimal or \"0x\" "
       "hex)"},
      {R"({"faults": [{"command": "get_status", "kind": "hang", "when": 1}]})",
       "faults[0].when: unknown field"},
      {R"({"fault_seed": 1.5})",
       "fault_seed: expected a number from 0 to 4294967295 (a JSON number, or text in decimal or \"0x\" "
       "hex)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    ReaderConfig config;
    // A marker that differs from the default of 1 and from the values in the slots cases, so any
    // write to the field shows up.
    config.slotCount = 4;
    std::string error;
    EXPECT_FALSE(ReaderConfigFromJson(json::parse(c.section), config, error));
    EXPECT_EQ(error, c.error);
    // A refused section must leave the caller's slot count alone: neither the default nor the
    // rejected value may replace the 4. Parsing straight into the caller's object would break this
    // when a later field turns out to be wrong.
    EXPECT_EQ(config.slotCount, 4u);
  }
}

}  // namespace
}  // namespace sim
