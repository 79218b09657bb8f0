// The hexadecimal fields of the counter files (SERIAL.TXT, the pool's
// POOL.TXT and the run journal), read by one rule: an optional "0x", then
// hex digits and nothing else. "0x" alone, or "1g", is no number: read as
// "%x" reads it, it would give 0 or 1, and a counter would jump back to
// serials already given. Values too large for 32 bits come back as
// 0xFFFFFFFF, never cut short, so a range check refuses them.
#pragma once

#include <cstddef>
#include <string_view>

bool ParseHexField(std::string_view field, unsigned long long& value);

// The blank-separated fields of `text` (blanks, tabs and line ends between
// and around them), at most `most` of them, into `values`; `count` says how
// many. False when a field is no number or there are more than `most`.
bool ParseHexFields(std::string_view text, unsigned long long* values, std::size_t most, std::size_t& count);
