#include "production/serial_counter.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/file_io.h"
#include "production/durable_file.h"
#include "production/hex_field.h"

SerialCounterType SerialCounter;
bool SerialSavePending = false;

namespace {

constexpr std::uint32_t kMaxByte = 255;
constexpr std::uint32_t kMaxCount = 65535;
constexpr const char* kSaveFailed = "nError!!! Cannot save [SERIAL.TXT], program terminate";
// Room for a resolved link target.
constexpr platform::DWORD kPathRoom = 1024;

constexpr std::size_t kCounterFields = 3;

// False unless the file holds three whole numbers within range, or four
// where a station of a line keeps its block's END: a missing one would leave
// the last run's values in place and give two readers the same serial, and a
// field that is no number or a fifth one leaves no telling which is meant.
bool ParseCounter(const std::string& text, SerialCounterType& counter) {
  unsigned long long values[kCounterFields + 1] = {};
  std::size_t count = 0;
  if (!ParseHexFields(text, values, kCounterFields + 1, count)) return false;
  if (count < kCounterFields || values[0] > kMaxByte || values[1] > kMaxByte) return false;
  const bool hasBlock = count == kCounterFields + 1;
  const unsigned long long cnt = values[2];
  const unsigned long long end = values[3];
  // A block's CNT stands one past its END once the block is used up.
  if (hasBlock ? end > kMaxCount || (cnt > end + 1 && cnt > kMaxCount) : cnt > kMaxCount) return false;
  counter.CEM = static_cast<std::uint32_t>(values[0]);
  counter.PC = static_cast<std::uint32_t>(values[1]);
  counter.CNT = static_cast<std::uint32_t>(cnt);
  counter.hasBlock = hasBlock;
  counter.END = hasBlock ? static_cast<std::uint32_t>(end) : 0;
  return true;
}

std::string CounterText(const SerialCounterType& counter) {
  char text[48];
  std::snprintf(text, sizeof text, "0x%x 0x%x 0x%x ", static_cast<unsigned>(counter.CEM),
                static_cast<unsigned>(counter.PC), static_cast<unsigned>(counter.CNT));
  if (!counter.hasBlock) return text;
  char end[16];
  std::snprintf(end, sizeof end, "0x%x ", static_cast<unsigned>(counter.END));
  return std::string(text) + end;
}

// A file the save wrote to its end: exactly the text it writes, trailing
// blank included. A write cut short by a full disk or a power cut is not.
bool ReadCompleteCounter(const std::string& path, SerialCounterType& counter) {
  std::string text;
  return platform::ReadTextFile(path.c_str(), text) && ParseCounter(text, counter) &&
         CounterText(counter) == text;
}

// The file the counter lives in, and the temporary file beside it.
struct CounterPaths {
  std::string file;
  std::string temp;
};

CounterPaths ResolveCounterPaths() {
  char resolved[kPathRoom];
  const platform::DWORD length =
      platform::Kernel().ResolveFileLinkA(kSerialFileName, resolved, sizeof resolved);
  CounterPaths paths{length != 0 ? std::string(resolved, length) : std::string(kSerialFileName),
                     kSerialTempFileName};
  if (const std::size_t slash = paths.file.find_last_of("/\\"); slash != std::string::npos) {
    paths.temp = paths.file.substr(0, slash + 1) + kSerialTempFileName;
  }
  return paths;
}

// A complete SERIAL.NEW that a replace left in place of the file is put there.
bool FinishInterruptedReplace(const CounterPaths& paths) {
  return CompleteInterruptedReplace(paths.file, paths.temp, [](const std::string& text) {
    SerialCounterType unused;
    return ParseCounter(text, unused) && CounterText(unused) == text;
  });
}

// Writes `counter` in place of the file's; a complete SERIAL.NEW that a
// Windows 95 family replace left behind is put in place first.
bool WriteCounterFile(const SerialCounterType& counter) {
  const CounterPaths paths = ResolveCounterPaths();
  return FinishInterruptedReplace(paths) && ReplaceFileDurably(paths.file, paths.temp, CounterText(counter));
}

}  // namespace

std::string PathBesideCounter(const char* name) {
  const CounterPaths paths = ResolveCounterPaths();
  const std::size_t slash = paths.file.find_last_of("/\\");
  return slash == std::string::npos ? std::string(name) : paths.file.substr(0, slash + 1) + name;
}

std::string SerialSaveFailedText() {
  return kSaveFailed;
}

char NibbleToHex(unsigned value) {
  return "0123456789ABCDEF"[value & 0xF];
}

StepResult ReadSerialCounter() {
  FinishInterruptedReplace(ResolveCounterPaths());
  std::string text;
  if (!platform::ReadTextFile(kSerialFileName, text)) {
    return StepResult::Failure(StepReason::kCounterUnusable, "Error!!!  Can Not Open Serial.txt !!!");
  }
  if (!ParseCounter(text, SerialCounter))
    return StepResult::Failure(StepReason::kCounterUnusable, "Error!!! CEM,PC,SERIAL Not Correct !!!");
  return StepResult::Done();
}

StepResult CheckSerialCounterSavable() {
  platform::KernelServices& kernel = platform::Kernel();
  const CounterPaths paths = ResolveCounterPaths();
  const platform::DWORD attributes = kernel.GetFileAttributesA(paths.file.c_str());
  const bool writable = attributes != platform::INVALID_FILE_ATTRIBUTES &&
                        (attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_DEVICE |
                                       platform::FILE_ATTRIBUTE_READONLY)) == 0;
  if (!writable) return StepResult::Failure(StepReason::kCounterUnusable, kSaveFailed);
  const platform::HANDLE probe =
      kernel.CreateFileA(paths.temp.c_str(), platform::GENERIC_WRITE, 0, nullptr, platform::CREATE_ALWAYS,
                         platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (probe == platform::INVALID_HANDLE_VALUE)
    return StepResult::Failure(StepReason::kCounterUnusable, kSaveFailed);
  const bool closed = kernel.CloseHandle(probe) != 0;
  const bool removed = kernel.DeleteFileA(paths.temp.c_str()) != 0;
  return closed && removed ? StepResult::Done()
                           : StepResult::Failure(StepReason::kCounterUnusable, kSaveFailed);
}

StepResult SettlePendingSave() {
  if (!SerialSavePending) return StepResult::Done();
  if (!WriteCounterFile(SerialCounter)) return StepResult::Failure(StepReason::kCounterUnusable, kSaveFailed);
  SerialSavePending = false;
  return StepResult::Done();
}

bool PeekNextSerial(std::string& serial) {
  SerialCounterType counter = SerialCounter;
  if (!SerialSavePending) {
    const CounterPaths paths = ResolveCounterPaths();
    std::string text;
    const bool read = platform::ReadTextFile(kSerialFileName, text)
                          ? ParseCounter(text, counter)
                          : ReadCompleteCounter(paths.temp, counter);
    if (!read) return false;
  }
  SerialDescriptor descriptor{};
  if (!BuildSerialDescriptor(counter, platform::Kernel().GetLocalDate(), descriptor).ok) return false;
  serial.clear();
  for (std::size_t k = 0; k < kSerialCharacters; ++k) serial += static_cast<char>(descriptor[2 + 2 * k]);
  return true;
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

StepResult SaveSerialBlock(std::uint32_t cem, std::uint32_t pc, std::uint32_t first, std::uint32_t last) {
  SerialCounterType block;
  block.CEM = cem;
  block.PC = pc;
  block.CNT = first;
  block.hasBlock = true;
  block.END = last;
  if (!WriteCounterFile(block)) return StepResult::Failure(StepReason::kCounterUnusable, kSaveFailed);
  SerialCounter = block;
  return StepResult::Done();
}

StepResult SaveSerialCounter() {
  const bool wraps = SerialCounter.CNT + 1 > kMaxCount && !SerialCounter.hasBlock;
  SerialCounter.CNT = wraps ? 0 : SerialCounter.CNT + 1;
  SerialSavePending = !WriteCounterFile(SerialCounter);
  if (SerialSavePending) return StepResult::Failure(StepReason::kCounterUnusable, kSaveFailed);
  return StepResult::Done();
}
