#include "update/serial_counter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

SerialCounterType SerialCounter;

namespace {

constexpr std::uint32_t kMaxByte = 255;
constexpr std::uint32_t kMaxCount = 65535;

// One number as "%x" reads it: blanks skipped, an optional "0x", hex digits.
// Values too large for the counter come back as such, never cut short.
bool ScanHex(const char*& cursor, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(cursor, &end, 16);
  if (end == cursor) return false;
  cursor = end;
  return true;
}

std::string ReadText(std::FILE* file) {
  std::string text;
  char chunk[256];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
  return text;
}

}  // namespace

char NibbleToHex(unsigned value) {
  return "0123456789ABCDEF"[value & 0xF];
}

StepResult ReadSerialCounter() {
  std::FILE* file = std::fopen(kSerialFileName, "r");
  if (file == nullptr) return StepResult::Failure("Error!!!  Can Not Open Serial.txt !!!");
  const std::string text = ReadText(file);
  std::fclose(file);
  const char* cursor = text.c_str();
  unsigned long long cem = 0;
  unsigned long long pc = 0;
  unsigned long long cnt = 0;
  // Fewer than three numbers would leave the last run's values in place and
  // give two readers the same serial.
  if (!ScanHex(cursor, cem) || !ScanHex(cursor, pc) || !ScanHex(cursor, cnt) || cem > kMaxByte ||
      pc > kMaxByte || cnt > kMaxCount) {
    return StepResult::Failure("Error!!! CEM,PC,SERIAL Not Correct !!!");
  }
  SerialCounter.CEM = static_cast<std::uint32_t>(cem);
  SerialCounter.PC = static_cast<std::uint32_t>(pc);
  SerialCounter.CNT = static_cast<std::uint32_t>(cnt);
  return StepResult::Done();
}

StepResult BuildSerialDescriptor(const SerialCounterType& counter, const platform::LocalDate& date,
                                 SerialDescriptor& descriptor) {
  if (date.year <= 2000) return StepResult::Failure("Error!!! Year too small, " + std::to_string(date.year));
  const unsigned y = static_cast<std::uint8_t>(date.year - 2000);
  const unsigned m = static_cast<unsigned>(date.month);
  const unsigned d = static_cast<unsigned>(date.day);
  // CEM, the date (the fifth character carries the year's high bits and the
  // day's bit 4), PC and CNT, one hex digit each.
  const unsigned digits[kSerialCharacters] = {
      counter.CEM >> 4,
      counter.CEM & 0xF,
      y & 0xF,
      m,
      ((y >> 4) & 7) * 2 + ((d >> 4) & 1),
      d & 0xF,
      counter.PC >> 4,
      counter.PC & 0xF,
      (counter.CNT >> 12) & 0xF,
      (counter.CNT >> 8) & 0xF,
      (counter.CNT >> 4) & 0xF,
      counter.CNT & 0xF,
  };
  descriptor.fill(0);
  descriptor[0] = kSerialDescriptorSize;
  descriptor[1] = 3;
  for (std::size_t k = 0; k < kSerialCharacters; ++k) {
    descriptor[2 + 2 * k] = static_cast<std::uint8_t>(NibbleToHex(digits[k]));
  }
  return StepResult::Done();
}

StepResult BuildSerialDescriptor(SerialDescriptor& descriptor) {
  return BuildSerialDescriptor(SerialCounter, platform::Kernel().GetLocalDate(), descriptor);
}

namespace {

// Puts the complete new file in the old one's place. Windows does not rename
// onto an existing file, so where the first rename fails the old file goes
// first; should the second rename then fail, the new counter stays under
// its temporary name rather than being thrown away.
bool ReplaceSerialFile() {
  if (std::rename(kSerialTempFileName, kSerialFileName) == 0) return true;
  if (std::remove(kSerialFileName) != 0) {
    std::remove(kSerialTempFileName);
    return false;
  }
  return std::rename(kSerialTempFileName, kSerialFileName) == 0;
}

}  // namespace

StepResult SaveSerialCounter() {
  SerialCounter.CNT = SerialCounter.CNT + 1 > kMaxCount ? 0 : SerialCounter.CNT + 1;
  std::FILE* file = std::fopen(kSerialTempFileName, "w");
  bool written = false;
  if (file != nullptr) {
    written =
        std::fprintf(file, "0x%x 0x%x 0x%x ", static_cast<unsigned>(SerialCounter.CEM),
                     static_cast<unsigned>(SerialCounter.PC), static_cast<unsigned>(SerialCounter.CNT)) > 0;
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
  }
  if (!written) std::remove(kSerialTempFileName);
  if (!written || !ReplaceSerialFile()) {
    return StepResult::Failure("nError!!! Cannot save [SERIAL.TXT], program terminate");
  }
  return StepResult::Done();
}
