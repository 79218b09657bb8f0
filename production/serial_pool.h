// The line's serial pool: a folder on the line's file server from which each
// station leases blocks of serials, so that no serial is given twice across
// the stations and a serial that a failed or cut-off unit burns is a gap on
// record, never a duplicate.
//
// The folder holds:
//   POOL.TXT  the line's counter, "CEM PC NEXT LAST " in SERIAL.TXT's style:
//             the next free CNT and the last CNT of the line's range
//   POOL.CSV  the ledger, one CR LF line per block taken, after the header
//             time,station,CEM,PC,first,last
//             (time YYYY-MM-DD HH:MM:SS, CEM and PC 0x%02x, first and last the
//             block's CNT values, inclusive, 0x%04x); it only grows
//   POOL.LCK  held open without sharing while a station takes a block: the
//             file server's share modes serialise the stations (POOL.TXT
//             itself cannot be the lock, as Windows does not replace a file
//             that is held open)
//   POOL.WHO  the holder of POOL.LCK, for the stations that wait and the
//             supervisor (production/pool_holder.h)
//   S01.LCK   held open without sharing by the station named S01 while it
//             works on the line: one name, one station
//             (production/station_lock.h)
//
// A lease: make sure of the station's lock; hold POOL.LCK and write
// POOL.WHO; open POOL.TXT and read it and the ledger's last lines; append
// the block's ledger line and flush it; write POOL.TXT with NEXT moved past
// the block (production/pool_counter.h); remove POOL.WHO and release
// POOL.LCK; then write the block into SERIAL.TXT as
// "CEM PC CNT END". A crash anywhere leaves every number free in the pool,
// inside one station's block, or in a ledger block that no station holds (a
// gap); the next lease settles a ledger line that POOL.TXT has not caught up
// with, and where that line is the station's own latest block, which never
// reached its SERIAL.TXT, takes that block again rather than another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "production/pool_folder.h"
#include "production/pool_ledger.h"
#include "production/step_result.h"

inline constexpr const char* kPoolCounterName = "POOL.TXT";
inline constexpr const char* kPoolLedgerName = "POOL.CSV";
inline constexpr const char* kPoolLockName = "POOL.LCK";
inline constexpr const char* kPoolTempName = "POOL.NEW";
// While another station holds the pool: tries again after a random 20 to
// 59 ms (stations that met one holder do not all come back at once), for 10 s
// on the machine's clock, the calls' own time included.
inline constexpr std::uint32_t kPoolRetryMinMs = 20;
inline constexpr std::uint32_t kPoolRetrySpreadMs = 40;
inline constexpr std::uint32_t kPoolWaitMs = 10000;

// Forgets the block checked so far: a new process checks afresh.
void ResetSerialPool();

// Whether DEVICE.TXT sets a serial pool.
bool SerialPoolActive();

// Called while a lease waits for another station to release the pool, with
// the milliseconds waited so far and the holder POOL.WHO names ("S03 since
// 10:42:05", "" where none is named), and once with over set when the wait
// ends. Set by a front end before the tool runs; nullptr for none.
void SetSerialPoolWaitListener(
    std::function<void(std::uint32_t waitedMs, const std::string& holder, bool over)> listener);

// How a front end shows that wait, in the whole seconds it has lasted,
// counted from 1: "waiting for the serial pool, held by S03 since 10:42:05:
// 2 s", or "waiting for the serial pool: 2 s" while no holder is named.
std::string PoolWaitText(int seconds, const std::string& holder);

// Before anything of a program run: the failure text where a line of
// DEVICE.TXT meant as Serial_pool, Serial_block or Station_name is wrong or
// cannot be read as its entry, with or without a pool.
StepResult CheckLineKeys();

// Once SERIAL.TXT was read for a run that saves it: a block in it (a fourth
// number) needs the pool that gave it; without a Serial_pool the station
// would count on past its END into another station's block.
StepResult CheckBlockHasPool();

// The first guard of a program run, before anything is sent: where a pool is
// set, SERIAL.TXT must hold a block that the ledger gave to this station,
// with CNT inside it. A station without a block yet (no SERIAL.TXT, or one of
// three numbers) or whose CNT has passed its END takes the next block first.
// The failure text names the pool or SERIAL.TXT and what is wrong; a failed
// lease takes nothing. Done at once without a pool. `serials`: a gang press
// takes that many from one block; a rest of the block too small for them is
// left as a gap and the next block leased, which must hold them all.
StepResult LeaseBlockWhenNeeded(std::uint32_t serials = 1);

// At start-up: the failure text where a line key is wrong, SERIAL.TXT holds
// a block that is not this station's or a CNT outside its block; Done where
// the block is right, there is none yet, there is no pool, or the pool
// cannot be reached (the run's guard then says so).
StepResult CheckSerialBlockAtStartUp();
