// The local date and time as the record and the pool's ledger write them:
// YYYY-MM-DD and YYYY-MM-DD HH:MM:SS, which sort as text and read in any
// spreadsheet.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel.h"

std::string DateText(const platform::LocalDate& date);
std::string TimeText(const platform::LocalTime& now);

// Reads a time written by TimeText back; false unless `text` is exactly one.
bool ParseTimeText(std::string_view text, platform::LocalTime& time);
