// The registry keys of the drive letters, built one character at a time: a
// zero byte adds nothing and what follows it still does.
#include "discovery/registry_letters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

DeviceRecord RecordWithZeroBytes() {
  DeviceRecord r;
  std::memcpy(r.inqVendor, "AB C\0   ", 8);
  std::memcpy(r.inqProduct, "Rd\0r  X         ", 16);
  std::memcpy(r.inqRevision, " 2\0 ", 4);
  std::memcpy(r.serial,
              "12\0"
              "3456789AB",
              12);
  r.vid[0] = 0x0B;
  r.vid[1] = 0xDA;
  r.pid[0] = 0x01;
  r.pid[1] = 0x58;
  return r;
}

// The revision's first character is a blank and becomes "_".
TEST(RegistryLettersTest, EveryKeyFormSkipsZeroBytes) {
  const DeviceRecord r = RecordWithZeroBytes();
  EXPECT_EQ(PortDriverLetterKey(r, 3),
            "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QNSYSDRV&DISK&0000USB&VID_0bda&PID_0158&123456789AB03");
  EXPECT_EQ(Usb20LetterKey(r, 0),
            "Enum\\SCSI\\AB_C___Rdr__X__________\\QN20SYSD&DISK&0000USB&VID_0bda&PID_0158&123456789AB00");
  EXPECT_EQ(AspiLetterKey(r, 4),
            "Enum\\SCSI\\AB_C___Rdr__X__________\\USBSTOR&DISK&VEN_AB_C&PROD_Rdr__X&REV__2&123456789AB&400");
}

TEST(RegistryLettersTest, AnEmptyRecordKeepsEveryLiteralPart) {
  const DeviceRecord r;
  EXPECT_EQ(PortDriverLetterKey(r, 0),
            "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QNSYSDRV&DISK&0000USB&VID_0000&PID_0000&00");
  EXPECT_EQ(Usb20LetterKey(r, 1), "Enum\\SCSI\\\\QN20SYSD&DISK&0000USB&VID_0000&PID_0000&01");
  EXPECT_EQ(AspiLetterKey(r, 0), "Enum\\SCSI\\\\USBSTOR&DISK&VEN_&PROD_&REV_&&000");
}

}  // namespace
