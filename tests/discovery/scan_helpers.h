// Small helpers the discovery scenarios share.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "discovery/device_table.h"

namespace discoverytest {

// A 12-character serial ending in the number, in decimal.
inline std::string Serial(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%012d", number);
  return text;
}

// A reader entry of a world with its serial and drive letters, one slot per letter.
inline nlohmann::json ReaderOn(int serial, const std::vector<std::string>& letters) {
  return {{"usb", {{"serial", Serial(serial)}}}, {"slots", letters.size()}, {"letters", letters}};
}

inline std::string Letters(const DeviceRecord& record) {
  return std::string(record.driveLetters, record.driveLetters + sizeof record.driveLetters);
}

inline std::string SerialOf(const DeviceRecord& record) {
  return std::string(record.serial, record.serial + sizeof record.serial);
}

}  // namespace discoverytest
