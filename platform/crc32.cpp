#include "platform/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace platform {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a 32-bit length: feed a longer block in pieces.
  while (length > 0) {
    const std::size_t piece = std::min<std::size_t>(length, std::numeric_limits<uInt>::max());
    crc = crc32(crc, data, static_cast<uInt>(piece));
    data += piece;
    length -= piece;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace platform
