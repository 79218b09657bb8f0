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
