// The DEVICE.TXT reader: one entry per key, looked up afresh from the start
// of the file, and the load of every key into UpdateConfig.
//
// An entry is three white-space separated tokens: the key, "=", and a value
// token of the form "characters"; (a blank inside the value is allowed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The value token is held in this many characters; a longer token is refused.
inline constexpr int kValueTokenSize = 512;

struct ValueToken {
  bool found = false;
  bool entry = false;  // the key and "=" were read: an entry stands, valid or not
  int length = 0;      // characters held in text
  // The token as read, opening quote at 0; zero beyond length.
  char text[kValueTokenSize] = {};
};

// Looks up key in DEVICE.TXT. Returns 1 when the file cannot be opened.
// With value.found set the entry is valid and the result is the position of
// the token's last ";" plus 1 (the characters between the quotes plus 3);
// the characters are value.text from position 1 on. With value.found clear
// the key is absent or its entry is malformed or longer than maximumLength;
// value.entry tells the two apart.
int LookupKey(std::string_view key, int maximumLength, ValueToken& value);

// Whether a line of DEVICE.TXT (its `text`) is meant as `key` but can never be read as
// its entry: a token that is the key in another letter case, or the key with
// "=" run onto it. `lookedUp` is LookupKey's answer for the key: a first
// token equal to the key whose entry is malformed (no "=", no semicolon, an
// empty value, a blank before ";") counts too.
bool KeyEntryUnreadable(const std::string& text, std::string_view key, const ValueToken& lookedUp);

// LookupKey on DEVICE.TXT's text as read once: the keys that are the
// tool's own, not the dialog's, are all looked up in one read.
int LookupKeyIn(const std::string& text, std::string_view key, int maximumLength, ValueToken& value);

// "0"-"9", "A"-"F", "a"-"f" give their value; any other character counts as 0.
std::uint8_t HexPairToByte(char high, char low);

// Reads every key into UpdateConfig. When DEVICE.TXT is missing the main
// dialog shows "Error: Cannot open [DEVICE.TXT]" once and every key stays
// inactive.
void LoadUpdateConfig();
