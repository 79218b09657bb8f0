// The serial counter in SERIAL.TXT and the USB serial-number string
// descriptor built from it and the local date.
//
// SerialDescriptor, 26 bytes:
//   0       26  bLength
//   1        3  bDescriptorType (string)
//   2 + 2k      serial character k, k = 0..11 (ASCII)
//   3 + 2k   0  high byte of the UTF-16 character
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/kernel.h"
#include "update/step_result.h"

struct SerialCounterType {
  std::uint32_t CEM = 0;  // 0..255
  std::uint32_t PC = 0;   // 0..255
  std::uint32_t CNT = 0;  // 0..65535
};

// The counter in memory: zero until SERIAL.TXT is first read, kept between runs.
extern SerialCounterType SerialCounter;

inline constexpr std::size_t kSerialDescriptorSize = 26;
inline constexpr std::size_t kSerialCharacters = 12;
using SerialDescriptor = std::array<std::uint8_t, kSerialDescriptorSize>;

inline constexpr const char* kSerialFileName = "SERIAL.TXT";
// The new counter is written here first and then renamed over SERIAL.TXT.
inline constexpr const char* kSerialTempFileName = "SERIAL.NEW";

// The low 4 bits of `value` as '0'..'9' or 'A'..'F'.
char NibbleToHex(unsigned value);

// Reads the three hexadecimal numbers CEM, PC and CNT from SERIAL.TXT into
// SerialCounter. A file that does not hold three numbers, or one out of
// range, is refused and SerialCounter keeps its values.
StepResult ReadSerialCounter();

// The descriptor for `counter` on `date`; fails for a year of 2000 or earlier.
StepResult BuildSerialDescriptor(const SerialCounterType& counter, const platform::LocalDate& date,
                                 SerialDescriptor& descriptor);
// The same for SerialCounter on today's local date.
StepResult BuildSerialDescriptor(SerialDescriptor& descriptor);

// Advances CNT (0xFFFF wraps to 0) and writes the counter to SERIAL.TXT,
// replacing the old file in one step: a crash or a full disk leaves either
// the old or the new file, never a part. On failure the old file stays, the
// counter in memory keeps the new value and the result holds the text.
StepResult SaveSerialCounter();
