// The two update runs: they prepare FirmwareImage from the files that
// UpdateConfig names and hand it to the sequence of the transport that
// serves. Each opens with a banner that replaces the ActivityLog.
#pragma once

#include <string>
#include <string_view>

#include "production/serial_counter.h"

// The rule line of the banners: 56 equals signs.
inline constexpr std::string_view kLogRule = "========================================================";
static_assert(kLogRule.size() == 56);

// "==  ROMCODE = <file> || VxD DRIVER = <DriverFileName> ".
std::string RomCodeLine(const std::string& romCodeFile);

// What the program runs share with a gang press.
// The log line before the serial the image carries.
inline constexpr const char* kSerialNumberLabel = "SERIAL NUMBER: ";
// The banner of the ISP command, in place of the ActivityLog.
void StartProgramBanner();
// The first four characters of HardwareCode.
std::string ControllerCode();
// Whether this controller's images carry a serial number.
bool TakesSerial(const std::string& controller);
// "==  CEM= 0x.. || PC= 0x.. || CNT= 0x....", from SerialCounter.
std::string CounterLine();
// The serial the image will carry: the descriptor's, or the configured one.
std::string SerialText(const SerialDescriptor& descriptor);

// The banner of the verify command, in place of the ActivityLog.
void StartVerifyBanner();
// FirmwareImage as the verify compares it (with the bitmap map where the
// image carries one), and its ROMCODE line logged; false once a failure
// was shown.
bool LoadVerifyImage();

// Personalises the image with the next serial number (or the configured
// one), checks it against the controller and programs it. SERIAL.TXT is
// advanced only when the counter's serial was programmed: the sequence
// raised the success count by exactly one.
void RunProgram();

// Loads the image as it is and verifies the reader's firmware against it.
void RunVerify();
