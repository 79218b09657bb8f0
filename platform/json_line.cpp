/*
 * Builds a JSON object by appending to one string. Each field method writes its key through Key,
 * then its value, and returns the object so that calls can be chained. A key given twice is
 * written twice.
 */
#include "platform/json_line.h"

namespace platform {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

void Quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "\\u00";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

void JsonLine::Key(std::string_view key) {
  // text_ starts as "{", so a length above 1 means a field is there already and a comma is due.
  if (text_.size() > 1) text_ += ',';
  Quoted(text_, key);
  text_ += ':';
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
  Key(key);
  Quoted(text_, value);
  return *this;
}

JsonLine& JsonLine::Number(std::string_view key, std::uint64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Flag(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Hex(std::string_view key, const void* data, std::size_t length) {
  Key(key);
  text_ += '"';
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i) {
    text_ += kDigits[p[i] >> 4];
    text_ += kDigits[p[i] & 15];
  }
  text_ += '"';
  return *this;
}

JsonLine& JsonLine::Json(std::string_view key, std::string_view json) {
  Key(key);
  // Appended as it is, so it must be one complete JSON value.
  text_ += json;
  return *this;
}

}  // namespace platform
