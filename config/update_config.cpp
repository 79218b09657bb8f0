#include "config/update_config.h"

UpdateConfigType UpdateConfig;

std::string FileNameText(const char (&field)[13]) {
  std::size_t length = 0;
  while (length < sizeof field && field[length] != '\0') ++length;
  return std::string(field, length);
}
