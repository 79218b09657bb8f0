#include "devicelink/info_block.h"

#include <cstdio>
#include <cstring>

std::uint8_t InfoBlock[kInfoBlockSize];

namespace {
// The OEM and CEM codes of the USB firmware revision; preset to ff so that a
// read which leaves them unwritten shows no code rather than code 00.
constexpr std::size_t kUsbFwOem = info::kUsbFwRevision + 6;
constexpr std::size_t kUsbFwCem = info::kUsbFwRevision + 7;
static_assert(kUsbFwOem == 154 && kUsbFwCem == 155);
}  // namespace

void ResetInfoBlock() {
  std::memset(InfoBlock, 0, sizeof InfoBlock);
  InfoBlock[kUsbFwOem] = 0xFF;
  InfoBlock[kUsbFwCem] = 0xFF;
}

std::string FormatFirmwareRevision(const std::uint8_t revision[8]) {
  // Longest output: "ff.ff.ff-200ff-255-255[OEM-ff][CEM-ff]".
  char text[48];
  std::snprintf(text, sizeof text, "%x.%02x.%02x-200%x-%02d-%02d[OEM-%02x][CEM-%02x]", revision[0],
                revision[1], revision[2], revision[3], revision[4], revision[5], revision[6], revision[7]);
  return text;
}
