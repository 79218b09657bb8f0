// UpdateConfig: what DEVICE.TXT says the next update writes and uses.
#pragma once

#include <cstdint>
#include <string>

struct UpdateConfigType {
  int VidActive = 0;
  std::uint16_t Vid = 0;
  int PidActive = 0;
  std::uint16_t Pid = 0;
  int ManufacturerLength = 0;
  char Manufacturer[25] = {};  // blank-padded
  int ProductLength = 0;
  char Product[25] = {};  // blank-padded
  int SerialActive = 0;
  char Serial[13] = {};  // zero-padded
  int InquiryVendorActive = 0;
  char InquiryVendor[9] = {};  // blank-padded
  int InquiryProductActive = 0;
  char InquiryProduct[17] = {};  // blank-padded
  int InquiryRevisionActive = 0;
  char InquiryRevision[4] = {};  // no terminator
  char RomCodeFile[13] = {};     // zero-padded
  char AddressFile[13] = {};
  char MsRomCodeFile[13] = {};
  int BmpMapActive = 0;
  char BmpMapFile[13] = {};
  // INQUIRY vendor 0..7, product 8..23, revision 24..27; blanks where not given.
  char IdentityA[28] = {};
  char IdentityB[28] = {};
  int DeviceSettingsActive = 0;
  std::uint8_t DeviceSettings[26] = {};
  std::uint8_t RomSelectCode = 0;
  // The production record: off unless DEVICE.TXT has the key; on with an
  // empty HistoryFile where its value is no usable name.
  int HistoryActive = 0;
  char HistoryFile[13] = {};
  // A line meant as History_file that cannot be read as its entry: the
  // record stays on with no file, so that the operator hears of it instead
  // of losing the record.
  int HistoryKeyWrong = 0;
  // A line of stations that lease their serials from one pool folder: off
  // unless DEVICE.TXT names the folder with Serial_pool.
  int SerialPoolActive = 0;
  char SerialPool[128] = {};  // zero-padded; a drive-letter, UNC or relative path
  std::uint32_t SerialBlock = 100;
  char StationName[16] = {};   // zero-padded; empty: the computer's name
  int StationNameRefused = 0;  // a line meant as Station_name was refused: the station has no name
  // The first of Serial_pool, Serial_block and Station_name whose value is
  // wrong (too long, out of range) or whose line cannot be read as its entry;
  // nullptr when all are right. Program runs stop on it rather than run on a
  // pool or station they did not mean.
  const char* LineKeyWrong = nullptr;
  // Every reader on the hub in one press, up to this many: 0 (one reader
  // per press) unless DEVICE.TXT has Gang_readers. GangKeyWrong: the key
  // is there with a value that is not 2 to 10; program runs stop on it.
  std::uint32_t GangReaders = 0;
  int GangKeyWrong = 0;
};

extern UpdateConfigType UpdateConfig;

// A zero-padded 13-byte file-name field of UpdateConfig as text.
std::string FileNameText(const char (&field)[13]);
