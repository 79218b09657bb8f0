#include "production/time_text.h"

#include <cstdio>

std::string DateText(const platform::LocalDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::string TimeText(const platform::LocalTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", DateText(now.date).c_str(), now.hour, now.minute,
                now.second);
  return text;
}

bool ParseTimeText(std::string_view text, platform::LocalTime& time) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  auto number = [text](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  time.date = {number(0, 4), number(5, 2), number(8, 2)};
  time.hour = number(11, 2);
  time.minute = number(14, 2);
  time.second = number(17, 2);
  return time.date.month >= 1 && time.date.month <= 12 && time.date.day >= 1 && time.date.day <= 31 &&
         time.hour <= 23 && time.minute <= 59 && time.second <= 59;
}
