// One JSON object on one line, written field by field: the session
// recording is written this way on every build, the Windows one included,
// where no JSON library is at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class JsonLine {
 public:
  // 8-bit text: each byte is written as the code point of the same value.
  JsonLine& Text(std::string_view key, std::string_view value);
  JsonLine& Number(std::string_view key, std::uint64_t value);
  JsonLine& Flag(std::string_view key, bool value);
  // Lower-case hex, two digits a byte.
  JsonLine& Hex(std::string_view key, const void* data, std::size_t length);
  // A value already written as JSON (an array of objects).
  JsonLine& Json(std::string_view key, std::string_view json);
  // The object, "{...}", without a line end.
  std::string Done() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

}  // namespace platform
