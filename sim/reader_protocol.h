// What the simulated reader's firmware fixes: its reserved block address, the
// Memory Stick jump pattern, the sizes of its memories and blocks, the command
// codes it answers and the one-byte status codes of its loaders.
//
// The tool keeps its own copies of the address and the jump pattern with the
// same values; they are repeated here because the simulator never includes
// the tool's code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

// The reader firmware reserves this block address for its information block
// and for the Memory Stick jump order.
inline constexpr std::uint32_t kInfoBlockAddress = 0x0007FF00;
// The first four bytes of the block written at kInfoBlockAddress that order
// the Memory Stick interface to jump between its 32K code and its 4K loader.
inline constexpr std::array<std::uint8_t, 4> kMsJumpPattern = {0x4D, 0x53, 0x4A, 0x50};

inline constexpr std::size_t kFlashSize = 65536;
inline constexpr std::size_t kMsFlashSize = 32768;
inline constexpr std::size_t kBlockSize = 512;
// Family 0x06 reads all 528 bytes; family 0xFF and the port driver the first 512.
inline constexpr std::size_t kInfoBlockSize = 528;
inline constexpr std::size_t kInfoBlockShortSize = 512;
inline constexpr std::size_t kInquirySize = 36;
// The 6-byte INQUIRY that ASPI sends asks for 40 bytes; the last 4 are zero.
inline constexpr std::size_t kInquiryAspiSize = 40;
inline constexpr std::size_t kMaxSlots = 5;

// Operation codes (byte 0) and sub-codes (byte 1) of the command blocks.
inline constexpr std::uint8_t kOpInquiry = 0x12;
inline constexpr std::uint8_t kOpFamilyFF = 0xFF;
inline constexpr std::uint8_t kOpFamily06 = 0x06;
inline constexpr std::uint8_t kSubReadBlocksFirst = 0x13;   // FF 13
inline constexpr std::uint8_t kSubReadBlocksSecond = 0x03;  // FF 03
inline constexpr std::uint8_t kSubReadInfoBlock = 0x05;     // 06 05
inline constexpr std::uint8_t kSubEnterIsp = 0xBF;          // 06 BF
inline constexpr std::uint8_t kSubGetIspStatus = 0xB0;      // 06 B0
inline constexpr std::uint8_t kSubTransferProgram = 0xB1;   // 06 B1
inline constexpr std::uint8_t kSubTransferVerify = 0xB2;    // 06 B2

// The loaders' one-byte answers to a status read.
inline constexpr std::uint8_t kStatusLoaderRunning = 0x9C;
inline constexpr std::uint8_t kStatusProgramAccepted = 0xA5;
inline constexpr std::uint8_t kStatusVerifyEqual = 0x5A;
inline constexpr std::uint8_t kStatusVerifyDiffers = 0x33;

}  // namespace sim
