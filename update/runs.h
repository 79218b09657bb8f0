// The two update runs: they prepare FirmwareImage from the files that
// UpdateConfig names and hand it to the sequence of the transport that
// serves. Each opens with a banner that replaces the ActivityLog.
#pragma once

#include <string>
#include <string_view>

// The rule line of the banners: 56 equals signs.
inline constexpr std::string_view kLogRule = "========================================================";
static_assert(kLogRule.size() == 56);

// "==  ROMCODE = <file> || VxD DRIVER = <DriverFileName> ".
std::string RomCodeLine(const std::string& romCodeFile);

// Personalises the image with the next serial number (or the configured
// one), checks it against the controller and programs it. SERIAL.TXT is
// advanced only when the counter's serial was programmed: the sequence
// raised the success count by exactly one.
void RunProgram();

// Loads the image as it is and verifies the reader's firmware against it.
void RunVerify();
