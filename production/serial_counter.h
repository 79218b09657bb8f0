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
#include <string>

#include "platform/kernel.h"
#include "production/step_result.h"

struct SerialCounterType {
  std::uint32_t CEM = 0;  // 0..255
  std::uint32_t PC = 0;   // 0..255
  std::uint32_t CNT = 0;  // 0..65535; END + 1 once a station's block is used up
  // A station of a line holds a block of the line's serials, CNT to END,
  // as a fourth number in SERIAL.TXT.
  bool hasBlock = false;
  std::uint32_t END = 0;  // 0..65535
};

// The counter in memory: zero until SERIAL.TXT is first read, kept between runs.
extern SerialCounterType SerialCounter;
// Set while SERIAL.TXT lags behind the counter in memory: a serial was
// programmed and its save failed. Until a save succeeds the memory is the
// counter, and no run may take a serial from the file.
extern bool SerialSavePending;

inline constexpr std::size_t kSerialDescriptorSize = 26;
inline constexpr std::size_t kSerialCharacters = 12;
using SerialDescriptor = std::array<std::uint8_t, kSerialDescriptorSize>;

inline constexpr const char* kSerialFileName = "SERIAL.TXT";
// The new counter is written here first, beside the file it replaces (the
// target of SERIAL.TXT where that is a link), and then renamed over it.
inline constexpr const char* kSerialTempFileName = "SERIAL.NEW";

// The path of the file `name` beside the counter's data: in the working
// directory, or beside the target of SERIAL.TXT where that is a link.
std::string PathBesideCounter(const char* name);

// The stop text of a counter that cannot be saved.
std::string SerialSaveFailedText();

// The low 4 bits of `value` as '0'..'9' or 'A'..'F'.
char NibbleToHex(unsigned value);

// Reads the three hexadecimal numbers CEM, PC and CNT from SERIAL.TXT into
// SerialCounter, and END where a fourth follows, each a whole number
// ("0x1f" or "1f") separated by white space. A file that does not hold
// exactly three or four, or one out of range, is refused and SerialCounter
// keeps its values. Where a replace on
// the Windows 95 family stopped between its remove and its rename, only a
// complete SERIAL.NEW is left: it is put in place first and read.
StepResult ReadSerialCounter();

// Before a run that will save the counter sends anything: whether the save
// can succeed. SERIAL.TXT must be a regular file without the read-only
// attribute and a new file must be creatable beside it.
StepResult CheckSerialCounterSavable();

// Where SerialSavePending is set: writes the counter in memory to SERIAL.TXT
// again; the failure text while it still cannot be saved.
StepResult SettlePendingSave();

// The 12 characters the next program run would give today, from the counter
// that run would use; nothing is written. False when it cannot be read.
bool PeekNextSerial(std::string& serial);

// The descriptor for `counter` on `date`; fails for a year of 2000 or earlier.
StepResult BuildSerialDescriptor(const SerialCounterType& counter, const platform::LocalDate& date,
                                 SerialDescriptor& descriptor);
// The same for SerialCounter on today's local date.
StepResult BuildSerialDescriptor(SerialDescriptor& descriptor);

// A station's new block, CNT = first to END = last, written in place of
// SERIAL.TXT as the counter is saved. On failure the counter in memory and
// on the disk stays as it was and the result holds the text.
StepResult SaveSerialBlock(std::uint32_t cem, std::uint32_t pc, std::uint32_t first, std::uint32_t last);

// Advances CNT (0xFFFF wraps to 0, but not past a block's END) and writes the counter to SERIAL.TXT:
// the new file is written whole and flushed to the disk, then put in the old
// one's place (in one step on the NT family; on the Windows 95 family by a
// remove and a rename, which ReadSerialCounter completes if it stopped
// between the two). A crash or a full disk leaves the old or the new
// counter, never neither. On failure the counter in memory keeps the new
// value, SerialSavePending is set and the result holds the text.
StepResult SaveSerialCounter();
