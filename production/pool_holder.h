// POOL.WHO beside POOL.LCK: who holds the serial pool, so that a station that
// waits, and the supervisor who looks, can tell which PC to go to. The holder
// writes it right after it takes POOL.LCK and removes it before it lets go;
// one found when the lock is taken was left by a holder that stopped in the
// middle of its lease. One CR LF line:
//   station,computer,time
// (time YYYY-MM-DD HH:MM:SS, the local time the lock was taken).
#pragma once

#include <string>

inline constexpr const char* kPoolHolderName = "POOL.WHO";

struct PoolHolder {
  std::string station;
  std::string computer;
  std::string time;
};

std::string PoolHolderText(const PoolHolder& holder);
// False for anything that is not a holder's line (a file a crash cut short).
bool ParsePoolHolder(const std::string& text, PoolHolder& holder);

// This station as the holder, at the local time now.
PoolHolder ThisStationAsHolder(const std::string& station);

// The holder named in `path`; false where there is none or it cannot be read
// (it is only ever shown).
bool ReadPoolHolder(const std::string& path, PoolHolder& holder);

// Written right after POOL.LCK is taken. `left` is set where a POOL.WHO was
// already there and names a holder (who then stopped mid-lease). False when
// it cannot be written: the lease goes on without it.
bool WritePoolHolder(const std::string& path, const PoolHolder& holder, bool& wasLeft, PoolHolder& left);

// Removed before POOL.LCK is let go; a station reading it at that moment may
// hold it open for a moment, so a refused delete is tried again shortly.
void RemovePoolHolder(const std::string& path);

// "10:42:05": when the holder took the lock, as a wait and a refusal say it.
std::string HolderClock(const PoolHolder& holder);
// "S03 since 10:42:05": the holder in a wait.
std::string HolderSince(const PoolHolder& holder);
