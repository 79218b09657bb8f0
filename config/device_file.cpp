#include "config/device_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/messages.h"
#include "config/gang_key.h"
#include "config/line_keys.h"
#include "config/update_config.h"
#include "platform/file_io.h"

namespace {

// The longest value of each field, and the field that holds it with its padding.
constexpr int kUsbStringMaximum = 24;
constexpr int kSerialMaximum = 12;
constexpr int kInquiryVendorMaximum = 8;
constexpr int kInquiryProductMaximum = 16;
constexpr int kRevisionLength = 4;
constexpr int kIdLength = 4;
constexpr int kFileNameMaximum = 12;
constexpr int kSettingsMaximum = 256;
constexpr int kSettingBytes = 26;
static_assert(sizeof UpdateConfigType::Manufacturer == kUsbStringMaximum + 1);
static_assert(sizeof UpdateConfigType::Product == kUsbStringMaximum + 1);
static_assert(sizeof UpdateConfigType::Serial == kSerialMaximum + 1);
static_assert(sizeof UpdateConfigType::InquiryVendor == kInquiryVendorMaximum + 1);
static_assert(sizeof UpdateConfigType::InquiryProduct == kInquiryProductMaximum + 1);
static_assert(sizeof UpdateConfigType::InquiryRevision == kRevisionLength);
static_assert(sizeof UpdateConfigType::RomCodeFile == kFileNameMaximum + 1);
static_assert(sizeof UpdateConfigType::AddressFile == kFileNameMaximum + 1);
static_assert(sizeof UpdateConfigType::DeviceSettings == kSettingBytes);

// An identity: vendor at 0 to 7, product at 8 to 23, revision at 24 to 27.
constexpr int kIdentityProductAt = 8;
constexpr int kIdentityRevisionAt = 24;
static_assert(sizeof UpdateConfigType::IdentityA == kIdentityRevisionAt + kRevisionLength);

// The "x" of the ROM select code must stand within the first five token positions.
constexpr int kRomSelectSearchEnd = 5;

bool IsWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class TokenRead { End, Whole, TooLong };

// The file's text, read one character at a time as getc would.
struct TextCursor {
  const std::string& text;
  std::size_t position = 0;
  int Get() { return position < text.size() ? static_cast<unsigned char>(text[position++]) : EOF; }
  void Unget() { --position; }
};

// Reads the next white-space separated token into text (kValueTokenSize
// characters). A longer token is read to its end, so that its tail is never
// taken for a token of its own, but only its first characters are stored.
// The white space behind the token stays in the file: a value with blanks
// continues from there.
TokenRead ReadToken(TextCursor& file, char* text, int& length) {
  int c = file.Get();
  while (c != EOF && IsWhiteSpace(c)) c = file.Get();
  if (c == EOF) return TokenRead::End;
  length = 0;
  bool tooLong = false;
  while (c != EOF && !IsWhiteSpace(c)) {
    if (length < kValueTokenSize) {
      text[length++] = static_cast<char>(c);
    } else {
      tooLong = true;
    }
    c = file.Get();
  }
  if (c != EOF) file.Unget();
  return tooLong ? TokenRead::TooLong : TokenRead::Whole;
}

// A value with blanks: the token stopped at the first blank. The following
// characters are taken one at a time up to and including the closing quote,
// then exactly one more, which a well-formed entry has as its semicolon.
// False when the value does not fit the buffer.
bool ExtendValue(TextCursor& file, ValueToken& value) {
  bool closed = false;
  for (;;) {
    int c = file.Get();
    if (c == EOF) return true;
    if (value.length == kValueTokenSize) return false;
    value.text[value.length++] = static_cast<char>(c);
    if (closed) return true;
    closed = c == '"';
  }
}

int FindEntry(TextCursor& file, std::string_view key, int maximumLength, ValueToken& value) {
  char word[kValueTokenSize];
  int length = 0;
  for (;;) {
    TokenRead read = ReadToken(file, word, length);
    if (read == TokenRead::End) return 0;
    if (read == TokenRead::Whole && std::string_view(word, static_cast<std::size_t>(length)) == key) break;
  }
  if (ReadToken(file, word, length) != TokenRead::Whole ||
      std::string_view(word, static_cast<std::size_t>(length)) != "=") {
    return 0;
  }
  value.entry = true;
  // A value token longer than the buffer is refused and the key stays
  // inactive; ReadToken never stores past the buffer.
  if (ReadToken(file, value.text, value.length) != TokenRead::Whole) return 0;
  std::string_view token(value.text, static_cast<std::size_t>(value.length));
  if (token.find('"') != 0) return 0;
  std::size_t lastQuote = token.rfind('"');
  if (lastQuote == 1) return 2;
  if (lastQuote == 0 && !ExtendValue(file, value)) return 0;
  token = std::string_view(value.text, static_cast<std::size_t>(value.length));
  std::size_t semicolon = token.rfind(';');
  // The semicolon must follow a closing quote directly; otherwise an
  // unclosed value would run on into the file and be taken for characters.
  // Position 0 holds the opening quote, so there is a character before it.
  if (semicolon == std::string_view::npos || token[semicolon - 1] != '"') return 0;
  int result = static_cast<int>(semicolon) + 1;
  if (result <= 2 || result > maximumLength + 3) return 0;
  value.found = true;
  return result;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The number of characters of a lookup's entry, 0 when the key is inactive.
// Every value holds at least one character, so a found entry without any
// (such as "";") counts as absent too.
int CharactersOf(int result, const ValueToken& value) {
  return value.found ? result - 3 : 0;
}

int Characters(std::string_view key, int maximumLength, ValueToken& value) {
  int result = LookupKey(key, maximumLength, value);
  return CharactersOf(result, value);
}

void CopyPadded(char* field, std::size_t size, const ValueToken& value, int n, char pad) {
  std::memset(field, pad, size);
  std::memcpy(field, value.text + 1, static_cast<std::size_t>(n));
}

// Four hexadecimal digits, most significant first, into active and number.
void SetId(int n, const ValueToken& value, int& active, std::uint16_t& number) {
  if (n != kIdLength) return;
  const char* d = value.text + 1;
  if (!std::all_of(d, d + kIdLength, [](char c) { return HexDigit(c) >= 0; })) return;
  number = static_cast<std::uint16_t>(HexPairToByte(d[0], d[1]) << 8 | HexPairToByte(d[2], d[3]));
  active = 1;
}

// Loads a zero-padded file name; false when the key is inactive.
bool LoadFileName(std::string_view key, char (&field)[kFileNameMaximum + 1], ValueToken& value) {
  std::memset(field, 0, sizeof field);
  int n = Characters(key, kFileNameMaximum, value);
  if (n == 0) return false;
  CopyPadded(field, sizeof field, value, n, '\0');
  return true;
}

// The string-address file sits beside the ROM code file: the same name up
// to and including its dot, then "adr". A name whose dot is first or after
// the eighth character has none.
void DeriveAddressFile() {
  const char* name = UpdateConfig.RomCodeFile;
  const char* end = std::find(name, name + sizeof UpdateConfig.RomCodeFile, '\0');
  const char* dot = std::find(name, end, '.');
  if (dot == end) return;
  std::size_t k = static_cast<std::size_t>(dot - name) + 1;
  if (k < 2 || k > 9) return;
  std::memcpy(UpdateConfig.AddressFile, name, k);
  std::memcpy(UpdateConfig.AddressFile + k, "adr", 3);
}

void LoadIdentity(std::string_view vendorKey, std::string_view productKey, std::string_view revisionKey,
                  char* identity, ValueToken& value) {
  // The vendor's padding blank at byte 8 is where the product starts.
  if (int n = Characters(vendorKey, kInquiryVendorMaximum, value)) {
    CopyPadded(identity, kInquiryVendorMaximum + 1, value, n, ' ');
  }
  if (int n = Characters(productKey, kInquiryProductMaximum, value)) {
    CopyPadded(identity + kIdentityProductAt, kInquiryProductMaximum + 1, value, n, ' ');
  }
  if (Characters(revisionKey, kRevisionLength, value) == kRevisionLength) {
    std::memcpy(identity + kIdentityRevisionAt, value.text + 1, kRevisionLength);
  }
}

// Each "x" starts a byte of two hexadecimal digits; the walk goes on past
// the digits and one separator, so "0x01,0x80" and "0x010x80" read alike.
void ParseDeviceSettings(const ValueToken& value) {
  int count = 0;
  for (int i = 0; i <= kSettingsMaximum && count < kSettingBytes;) {
    if (value.text[i] == 'x') {
      UpdateConfig.DeviceSettings[count++] = HexPairToByte(value.text[i + 1], value.text[i + 2]);
      i += 4;
    } else {
      ++i;
    }
  }
  std::fill(UpdateConfig.DeviceSettings + count, UpdateConfig.DeviceSettings + kSettingBytes, 0xFF);
}

void ParseRomSelectCode(const ValueToken& value) {
  for (int i = 0; i < kRomSelectSearchEnd; ++i) {
    if (value.text[i] == 'x') {
      UpdateConfig.RomSelectCode = HexPairToByte(value.text[i + 1], value.text[i + 2]);
      return;
    }
  }
}

bool SameLetters(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&lower](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool KeyEntryUnreadable(const std::string& text, std::string_view key, const ValueToken& lookedUp) {
  TextCursor file{text};
  char word[kValueTokenSize];
  int length = 0;
  bool first = true;
  for (TokenRead read; (read = ReadToken(file, word, length)) != TokenRead::End;) {
    const std::string_view token(word, static_cast<std::size_t>(length));
    if (read == TokenRead::Whole && token == key) {
      // The first is the entry LookupKey read; a later one is the file's
      // own rule (the first entry counts), as for every key.
      if (first && !lookedUp.found) return true;
      first = false;
    } else if (SameLetters(token.substr(0, token.find('=')), key)) {
      return true;
    }
  }
  return false;
}

int LookupKey(std::string_view key, int maximumLength, ValueToken& value) {
  value = ValueToken{};
  std::string text;
  if (!platform::ReadTextFile("DEVICE.TXT", text)) return 1;
  return LookupKeyIn(text, key, maximumLength, value);
}

int LookupKeyIn(const std::string& text, std::string_view key, int maximumLength, ValueToken& value) {
  value = ValueToken{};
  TextCursor file{text};
  return FindEntry(file, key, maximumLength, value);
}

std::uint8_t HexPairToByte(char high, char low) {
  return static_cast<std::uint8_t>(std::max(HexDigit(high), 0) << 4 | std::max(HexDigit(low), 0));
}

void LoadUpdateConfig() {
  UpdateConfigType& c = UpdateConfig;
  c.VidActive = 0;
  c.PidActive = 0;
  c.ManufacturerLength = 0;
  c.ProductLength = 0;
  c.SerialActive = 0;
  c.InquiryVendorActive = 0;
  c.InquiryProductActive = 0;
  c.InquiryRevisionActive = 0;
  c.DeviceSettingsActive = 0;
  c.BmpMapActive = 0;
  c.HistoryActive = 0;

  ValueToken value;
  int result = LookupKey("VID", kIdLength, value);
  // Every later lookup fails the same way; the operator hears of it once.
  if (result == 1) ShowDialogError("Error: Cannot open [DEVICE.TXT]");
  SetId(CharactersOf(result, value), value, c.VidActive, c.Vid);
  SetId(Characters("PID", kIdLength, value), value, c.PidActive, c.Pid);

  if (int n = Characters("String_Manufacture", kUsbStringMaximum, value)) {
    c.ManufacturerLength = n;
    CopyPadded(c.Manufacturer, sizeof c.Manufacturer, value, n, ' ');
  }
  if (int n = Characters("String_Product", kUsbStringMaximum, value)) {
    c.ProductLength = n;
    CopyPadded(c.Product, sizeof c.Product, value, n, ' ');
  }
  if (int n = Characters("ZR~@$^_Str_Serial", kSerialMaximum, value)) {
    c.SerialActive = 1;
    CopyPadded(c.Serial, sizeof c.Serial, value, n, '\0');
  }
  if (int n = Characters("Inquiry_Manufacture", kInquiryVendorMaximum, value)) {
    c.InquiryVendorActive = 1;
    CopyPadded(c.InquiryVendor, sizeof c.InquiryVendor, value, n, ' ');
  }
  if (int n = Characters("Inquiry_Product", kInquiryProductMaximum, value)) {
    c.InquiryProductActive = 1;
    CopyPadded(c.InquiryProduct, sizeof c.InquiryProduct, value, n, ' ');
  }
  if (Characters("Inquiry_Version", kRevisionLength, value) == kRevisionLength) {
    c.InquiryRevisionActive = 1;
    std::memcpy(c.InquiryRevision, value.text + 1, kRevisionLength);
  }

  std::memset(c.AddressFile, 0, sizeof c.AddressFile);
  if (LoadFileName("ISP_ROMCODE", c.RomCodeFile, value)) DeriveAddressFile();
  LoadFileName("MS_ISP_ROMCODE", c.MsRomCodeFile, value);
  if (LoadFileName("BmpMap_file", c.BmpMapFile, value)) c.BmpMapActive = 1;
  // An entry whose name is empty or too long keeps the record on with no
  // file, so that the operator hears of it instead of losing the record.
  if (LoadFileName("History_file", c.HistoryFile, value) || value.entry) c.HistoryActive = 1;

  std::memset(c.IdentityA, ' ', sizeof c.IdentityA);
  std::memset(c.IdentityB, ' ', sizeof c.IdentityB);
  LoadIdentity("FA_Inquiry_Manufacture", "FA_Inquiry_Product", "FA_Inquiry_Version", c.IdentityA, value);
  LoadIdentity("FB_Inquiry_Manufacture", "FB_Inquiry_Product", "FB_Inquiry_Version", c.IdentityB, value);

  if (Characters("Device_setting", kSettingsMaximum, value) != 0) {
    c.DeviceSettingsActive = 1;
    ParseDeviceSettings(value);
  }
  c.RomSelectCode = 0;
  if (Characters("ROM_setting", kSettingsMaximum, value) != 0) ParseRomSelectCode(value);
  LoadLineKeys(c);
  LoadGangKey(c);
}
