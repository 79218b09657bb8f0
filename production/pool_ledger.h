// The pool's ledger, POOL.CSV: one CR LF line per block taken, after the
// header
//   time,station,CEM,PC,first,last
// (time YYYY-MM-DD HH:MM:SS, CEM and PC 0x%02x, first and last the block's
// CNT values, inclusive, 0x%04x). It only grows: a line is appended whole
// and flushed while the pool is held, never rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel.h"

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
// the start of a ledger line that a later append put its CR LF behind) is
// skipped: it gave nobody a block. A file that does not begin with the
// header, or that holds any other line (one a spreadsheet re-saved), is
// damaged: `damagedLine` names that line, from 1 for the header. kMissing:
// no file at `path` (the caller tells an empty ledger from a pool folder
// that is gone).
enum class LedgerRead { kRead, kMissing, kUnreachable, kDamaged };
LedgerRead ReadLedger(const std::string& path, std::vector<PoolBlock>& blocks, std::size_t& damagedLine);

// The ledger as a lease holds it: open for its append, with the blocks of
// its last lines. Only the tail is read (seeking back from the end), so a
// lease costs the same whatever the ledger's length: the one block a lease
// cut off before POOL.TXT's replace can have left beyond NEXT is the last.
inline constexpr std::uint32_t kLedgerTailBytes = 1024;
struct LeaseLedger {
  platform::HANDLE file = platform::INVALID_HANDLE_VALUE;
  std::string prefix;  // written before the next line: the header, CR LF after a cut line, or nothing
};
// Its lines are taken as ReadLedger takes them; `damagedLine` numbers a
// damaged one where the tail is the whole ledger, 0 where it cannot.
LedgerRead OpenLedgerForLease(const std::string& path, LeaseLedger& ledger,
                              std::vector<PoolBlock>& lastBlocks, std::size_t& damagedLine);
// Appends the block's line through the open ledger and flushes it.
bool AppendLeaseLedger(LeaseLedger& ledger, const PoolBlock& block);
// Closes it; true when the close went through.
bool CloseLeaseLedger(LeaseLedger& ledger);
