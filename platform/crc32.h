// CRC-32 as zip and PNG compute it (reflected polynomial 0xEDB88320, start
// and final value all ones): the check value of "123456789" is 0xcbf43926.
// The system reaches zlib's table-driven routine through here, so that it
// stays on the standard library and the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length);

}  // namespace platform
