// The pool's ledger, POOL.CSV: one CR LF line per block taken, after the
// header
//   time,station,CEM,PC,first,last
// (time YYYY-MM-DD HH:MM:SS, CEM and PC 0x%02x, first and last the block's
// CNT values, inclusive, 0x%04x). It only grows: a line is appended whole
// and flushed while the pool is held, never rewritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kPoolLedgerHeader = "time,station,CEM,PC,first,last";

// One ledger line.
struct PoolBlock {
  std::string time;
  std::string station;
  std::uint32_t CEM = 0;
  std::uint32_t PC = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// The ledger line of a block, CR LF included.
std::string PoolLedgerLine(const PoolBlock& block);
// One ledger line without its CR LF; false for the header, a line cut short
// or anything else that is not a ledger line.
bool ParsePoolLedgerLine(const std::string& line, PoolBlock& block);

// A pool file's bytes, read beside a station that may be appending to it
// (its write must not be refused).
enum class PoolRead { kRead, kMissing, kUnreachable };
PoolRead ReadPoolFile(const std::string& path, std::string& text);

// The ledger's blocks. A line cut short by a crash (no CR LF at its end, or
// not a ledger line) is skipped: it gave nobody a block. A file that does
// not begin with the header is not a ledger; none at all is an empty one.
enum class LedgerRead { kRead, kUnreachable, kDamaged };
LedgerRead ReadLedger(const std::string& path, std::vector<PoolBlock>& blocks);

// Appends the block's line to the ledger at `path` (made with its header
// when new) and flushes it; a line a crash cut short keeps the new one off
// its own. False when any step fails.
bool AppendLedger(const std::string& path, const PoolBlock& block);
