// POOL.TXT, the line's counter: "CEM PC NEXT LAST " in SERIAL.TXT's style,
// the next free CNT and the last CNT of the line's range.
//
// A lease opens it once, to read and to write, while it holds the pool, and
// writes the moved NEXT over it in place: one open instead of a read, a
// temporary file and a rename. That is safe because the block's ledger line
// is on the disk before POOL.TXT is written: whatever a cut leaves in
// POOL.TXT, an older NEXT is moved past the ledger's last block by the next
// lease, and text that cannot be read stops the pool as damaged. NEXT only
// grows, so the new text covers the old; a longer hand-written text is
// replaced as SERIAL.TXT is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel.h"

struct PoolCounter {
  std::uint32_t CEM = 0;
  std::uint32_t PC = 0;
  std::uint32_t NEXT = 0;  // LAST + 1 once the range is used up
  std::uint32_t LAST = 0;
};

// Four numbers as SERIAL.TXT's are read; false for anything else.
bool ParsePoolCounter(const std::string& text, PoolCounter& counter);
// The tool's own text of it.
std::string PoolCounterText(const PoolCounter& counter);

// POOL.TXT as a lease holds it.
struct LeaseCounter {
  platform::HANDLE file = platform::INVALID_HANDLE_VALUE;
  std::string text;    // its bytes as read
  bool whole = false;  // all of them: a longer text is no POOL.TXT
};
enum class CounterOpen {
  kOpen,
  kMissing,      // not there: a replace may have been cut off
  kRefused,      // there, but not to be written (read-only, held by an editor)
  kUnreachable,  // the share or its server did not answer
};
CounterOpen OpenPoolCounterForLease(const std::string& path, LeaseCounter& counter);
// Writes `counter` over the open file, flushed, and closes it; where its
// text is shorter than the file's, closes it and replaces `path` through
// `temp` instead. False when any step fails.
bool SavePoolCounterForLease(LeaseCounter& open, const PoolCounter& counter, const std::string& path,
                             const std::string& temp);
// Closes it unwritten; nothing where it is closed.
void ClosePoolCounterForLease(LeaseCounter& open);
