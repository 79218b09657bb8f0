// CRC-32 as zip and PNG compute it (reflected polynomial 0xEDB88320, start
// and final value all ones): the check value of "123456789" is 0xCBF43926.
#pragma once

#include <cstddef>
#include <cstdint>

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length);
