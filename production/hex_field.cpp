#include "production/hex_field.h"

#include <algorithm>

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool ParseHexField(std::string_view field, unsigned long long& value) {
  if (field.size() >= 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) field.remove_prefix(2);
  if (field.empty()) return false;
  value = 0;
  for (char c : field) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = std::min(value * 16 + static_cast<unsigned long long>(digit), 0xFFFFFFFFull);
  }
  return true;
}

bool ParseHexFields(std::string_view text, unsigned long long* values, std::size_t most, std::size_t& count) {
  count = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (IsSpace(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    if (count == most || !ParseHexField(text.substr(i, end - i), values[count])) return false;
    ++count;
    i = end;
  }
  return true;
}
