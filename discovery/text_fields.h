// Character fields of a DeviceRecord appended to a text one byte at a time:
// a zero byte adds nothing and the characters after it still follow.
#pragma once

#include <cstddef>
#include <string>

inline void AppendChar(std::string& text, char c) {
  if (c != '\0') text += c;
}

template <std::size_t N>
void AppendField(std::string& text, const char (&field)[N]) {
  for (char c : field) AppendChar(text, c);
}
