// The names of the files the tool keeps beside its counter and in its
// working directory, apart from the counter's own (production/serial_counter.h)
// and the pool's (production/serial_pool.h): one place, so that the list of
// the tool's own files needs none of the code that uses them.
#pragma once

inline constexpr const char* kRunJournalFileName = "SERIAL.RUN";
inline constexpr const char* kWorkdirLockFileName = "UPDATER.LCK";
inline constexpr const char* kCounterLockFileName = "SERIAL.LCK";
