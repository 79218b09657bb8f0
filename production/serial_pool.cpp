#include "production/serial_pool.h"

#include <random>
#include <string>

#include "config/update_config.h"
#include "platform/kernel.h"
#include "production/durable_file.h"
#include "production/pool_counter.h"
#include "production/pool_folder.h"
#include "production/pool_holder.h"
#include "production/pool_ledger.h"
#include "production/serial_counter.h"
#include "production/station_lock.h"
#include "production/station_name.h"
#include "production/time_text.h"

namespace {

// The block this process last found to be this station's in the ledger: a
// run inside it needs no look at the file server, so a station works through
// its block while the server is away.
struct CheckedBlock {
  bool valid = false;
  std::string pool;
  PoolBlock block;  // its time is not kept
};

CheckedBlock checked;
// The block this process appended to the ledger and could not save into
// POOL.TXT (its write or flush failed, so POOL.TXT may or may not show it):
// it never reached SERIAL.TXT.
CheckedBlock unsavedHere;
std::function<void(std::uint32_t, const std::string&, bool)> waitListener;

// The operator's texts: each names the pool (or SERIAL.TXT) and what is wrong.
StepResult PoolFailure(const char* what, StepReason why = StepReason::kPoolRefused) {
  return StepResult::Failure(why,
                             "Error!!! Serial pool [" + PoolFolder() + "] " + what + ", program terminate");
}
StepResult Unreachable() {
  return PoolFailure("cannot be reached", StepReason::kPoolUnreachable);
}
StepResult InUseElsewhere(const PoolHolder* holder) {
  if (holder == nullptr) return PoolFailure("is held by another station");
  const std::string by =
      "is held by station " + holder->station + " on " + holder->computer + " since " + HolderClock(*holder);
  return PoolFailure(by.c_str());
}
// A POOL.WHO found when the lock is taken: its holder let go of the lock
// without finishing (the server closed its connection), so its block may be
// a gap on the ledger.
std::string StoppedMidLease(const PoolHolder& holder) {
  return "Note: station " + holder.station + " on " + holder.computer +
         " stopped in the middle of a lease of serial pool [" + PoolFolder() + "] taken at " + holder.time;
}
StepResult Damaged() {
  return PoolFailure("is damaged");
}
StepResult LedgerDamaged(std::size_t line) {
  return StepResult::Failure(StepReason::kPoolRefused, "Error!!! [" + PathInPool(kPoolLedgerName) +
                                                           "] line " + std::to_string(line) +
                                                           " is not a ledger line, program terminate");
}
// With a block in SERIAL.TXT: the block stays the station's, to be used once
// the pool is back.
StepResult UnreachableBlockKept() {
  return PoolFailure("cannot be reached, the block in [SERIAL.TXT] is kept", StepReason::kPoolUnreachable);
}
StepResult UsedUp() {
  return PoolFailure("is used up");
}
StepResult NotWritten() {
  return PoolFailure("cannot be written");
}
StepResult OtherCounter() {
  return PoolFailure("is for another CEM,PC than [SERIAL.TXT]");
}
StepResult NotThisStationsBlock(const std::string& station) {
  return StepResult::Failure(StepReason::kBlockWrong,
                             "Error!!! [SERIAL.TXT] holds a block that serial pool [" + PoolFolder() +
                                 "] did not give to station " + station + ", program terminate");
}
StepResult OutsideBlock() {
  return StepResult::Failure(StepReason::kBlockWrong,
                             "Error!!! [SERIAL.TXT] CNT is outside its block, program terminate");
}
StepResult BlockWithoutPool() {
  return StepResult::Failure(
      StepReason::kBlockWrong,
      "Error!!! [SERIAL.TXT] holds a block of a serial pool and [DEVICE.TXT] sets no Serial_pool, program "
      "terminate");
}

// The share or its folder is not there (as opposed to a file in it).
bool ServerGone(platform::DWORD error) {
  return error == platform::ERROR_BAD_NETPATH || error == platform::ERROR_PATH_NOT_FOUND;
}

bool PoolFolderThere() {
  const platform::DWORD folder = platform::Kernel().GetFileAttributesA(PoolFolder().c_str());
  return folder != platform::INVALID_FILE_ATTRIBUTES && (folder & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The ledger's line that gave this station the block SERIAL.TXT holds: of
// its CEM and PC, ending at its END (SERIAL.TXT keeps the first CNT only as
// long as it is the current one).
const PoolBlock* LedgerBlockOf(const std::vector<PoolBlock>& blocks, const std::string& station,
                               const SerialCounterType& counter) {
  const PoolBlock* found = nullptr;
  for (const PoolBlock& block : blocks) {
    if (block.station == station && block.CEM == counter.CEM && block.PC == counter.PC &&
        block.last == counter.END && block.first <= counter.END)
      found = &block;
  }
  return found;
}

void Remember(const std::string& station, const PoolBlock& block) {
  checked =
      CheckedBlock{true, PoolFolder(), PoolBlock{{}, station, block.CEM, block.PC, block.first, block.last}};
}

bool RememberedHolds(const std::string& station, const SerialCounterType& counter) {
  const PoolBlock& block = checked.block;
  return checked.valid && checked.pool == PoolFolder() && block.station == station &&
         block.CEM == counter.CEM && block.PC == counter.PC && block.last == counter.END &&
         block.first <= counter.CNT;
}

// The random part of the wait between tries: seeded by the station's name
// and the clock, so that stations that met one holder come back apart.
std::uint32_t RetryMs(const std::string& station) {
  static std::minstd_rand spread(static_cast<std::uint32_t>(std::hash<std::string>{}(station)) ^
                                 platform::Kernel().GetTickCount());
  return kPoolRetryMinMs + static_cast<std::uint32_t>(spread() % kPoolRetrySpreadMs);
}

// Opens POOL.LCK without sharing; while another station holds it, tries
// again after a short random wait for up to 10 s, counted on the machine's
// clock so that tries that themselves take long (a server that answers a
// refusal late, an open that waits for the server) count as they lasted.
// The holder POOL.WHO names is read at the first refusal and about once a
// second after, for the wait's text and the refusal's.
StepResult HoldPool(platform::HANDLE& lock, const std::string& station) {
  platform::KernelServices& kernel = platform::Kernel();
  const std::string path = PathInPool(kPoolLockName);
  const platform::DWORD start = kernel.GetTickCount();
  std::uint32_t waited = 0;
  std::uint32_t lookedAt = 0;
  bool named = false;
  PoolHolder holder;
  auto tell = [&](bool over) {
    if (waitListener) waitListener(waited, named ? HolderSince(holder) : std::string(), over);
  };
  bool refused = false;
  for (;; refused = true) {
    lock = kernel.CreateFileA(path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr,
                              platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
    if (lock != platform::INVALID_HANDLE_VALUE) break;
    const platform::DWORD error = kernel.GetLastError();
    if (error != platform::ERROR_SHARING_VIOLATION) {
      if (refused) tell(true);
      return ServerGone(error) ? Unreachable() : NotWritten();
    }
    waited = kernel.GetTickCount() - start;
    if (waited >= kPoolWaitMs) {
      named = ReadPoolHolder(PathInPool(kPoolHolderName), holder);
      tell(true);
      return InUseElsewhere(named ? &holder : nullptr);
    }
    // The sleep right after the refusal: it waits for the holder, in real
    // time on a simulated machine too.
    kernel.Sleep(RetryMs(station));
    if (!refused || waited / 1000 != lookedAt / 1000) {
      named = ReadPoolHolder(PathInPool(kPoolHolderName), holder);
      lookedAt = waited;
    }
    tell(false);
  }
  if (refused) tell(true);
  return StepResult::Done();
}

// A complete POOL.NEW that a replace left in place of POOL.TXT is put there.
bool FinishInterruptedReplace() {
  return CompleteInterruptedReplace(
      PathInPool(kPoolCounterName), PathInPool(kPoolTempName), [](const std::string& text) {
        PoolCounter unused;
        return ParsePoolCounter(text, unused) && PoolCounterText(unused) == text;
      });
}

bool SameBlock(const PoolBlock& a, const PoolBlock& b) {
  return a.station == b.station && a.CEM == b.CEM && a.PC == b.PC && a.first == b.first && a.last == b.last;
}

// This station's last ledger block where its lease failed to write POOL.TXT
// (a full disk, a cut): POOL.TXT never caught up with it, or this process
// saw the write fail. It never reached SERIAL.TXT and no reader got a number
// of it. The next lease takes it again instead of appending another, so a
// pool that cannot be written burns one block per station, not one per
// press. Not where SERIAL.TXT holds that block or a later one (a NEXT set
// back by hand): a number of it may have gone out. A journal never stands
// in the way: every program run settles it before it leases.
const PoolBlock* UnsavedBlockOf(const std::vector<PoolBlock>& blocks, const std::string& station,
                                const PoolCounter& pool, const SerialCounterType* counter) {
  const PoolBlock* latest = nullptr;
  for (const PoolBlock& block : blocks) {
    if (block.station == station && block.CEM == pool.CEM && block.PC == pool.PC) latest = &block;
  }
  if (latest == nullptr) return nullptr;
  const bool failedHere =
      unsavedHere.valid && unsavedHere.pool == PoolFolder() && SameBlock(unsavedHere.block, *latest);
  if (latest->first < pool.NEXT && !failedHere) return nullptr;
  if (counter != nullptr && counter->hasBlock && latest->first <= counter->END) return nullptr;
  return latest;
}

// POOL.TXT opened for the lease; a complete POOL.NEW that a replace left
// in its place (an older release, or one cut off on the Windows 95 family)
// is put there first.
StepResult OpenCounter(LeaseCounter& counter, PoolCounter& pool) {
  CounterOpen opened = OpenPoolCounterForLease(PathInPool(kPoolCounterName), counter);
  if (opened == CounterOpen::kMissing) {
    if (!FinishInterruptedReplace()) return NotWritten();
    opened = OpenPoolCounterForLease(PathInPool(kPoolCounterName), counter);
  }
  if (opened == CounterOpen::kUnreachable) return Unreachable();
  if (opened == CounterOpen::kRefused) return NotWritten();
  // A POOL.TXT that is still not there was removed by another hand.
  if (opened == CounterOpen::kMissing) return Damaged();
  if (!counter.whole || !ParsePoolCounter(counter.text, pool)) return Damaged();
  return StepResult::Done();
}

// With POOL.TXT open: the block the ledger gives in `given`, its line
// appended and POOL.TXT written past it.
StepResult LeaseFromCounter(LeaseCounter& counter, PoolCounter& pool, const SerialCounterType* station,
                            const std::string& name, PoolBlock& given) {
  if (station != nullptr && (station->CEM != pool.CEM || station->PC != pool.PC)) return OtherCounter();
  LeaseLedger ledger;
  std::vector<PoolBlock> blocks;
  std::size_t damagedLine = 0;
  const LedgerRead read = OpenLedgerForLease(PathInPool(kPoolLedgerName), ledger, blocks, damagedLine);
  if (read == LedgerRead::kUnreachable) return Unreachable();
  // A line of a long ledger's tail has no number: the check of the
  // station's block, which reads the whole ledger, names it.
  if (read == LedgerRead::kDamaged) return damagedLine != 0 ? LedgerDamaged(damagedLine) : Damaged();
  // Only the last lines can be past NEXT, and so this station's unsaved block.
  const PoolBlock* unsaved = UnsavedBlockOf(blocks, name, pool, station);
  // A lease cut off between its ledger line and POOL.TXT's write: that
  // block is given (a gap, or this station's to take again), and the range
  // goes on after it.
  for (const PoolBlock& block : blocks) {
    if (block.CEM == pool.CEM && block.PC == pool.PC && block.last >= pool.NEXT) pool.NEXT = block.last + 1;
  }
  if (unsaved != nullptr) {
    given = *unsaved;
    if (!CloseLeaseLedger(ledger)) return NotWritten();
  } else {
    if (pool.NEXT > pool.LAST) {
      CloseLeaseLedger(ledger);
      return UsedUp();
    }
    const std::uint32_t block = UpdateConfig.SerialBlock;
    given = PoolBlock{TimeText(platform::Kernel().GetLocalTime()),
                      name,
                      pool.CEM,
                      pool.PC,
                      pool.NEXT,
                      pool.LAST - pool.NEXT + 1 < block ? pool.LAST : pool.NEXT + block - 1};
    const bool appended = AppendLeaseLedger(ledger, given);
    if (!CloseLeaseLedger(ledger) || !appended) return NotWritten();
    pool.NEXT = given.last + 1;
  }
  const bool saved =
      SavePoolCounterForLease(counter, pool, PathInPool(kPoolCounterName), PathInPool(kPoolTempName));
  unsavedHere = saved ? CheckedBlock{} : CheckedBlock{true, PoolFolder(), given};
  return saved ? StepResult::Done() : NotWritten();
}

// Steps 4 to 6 of a lease, with the pool held: the block it gave in `given`.
StepResult LeaseWithPoolLocked(const SerialCounterType* station, const std::string& name, PoolBlock& given) {
  LeaseCounter counter;
  PoolCounter pool;
  StepResult leased = OpenCounter(counter, pool);
  if (leased.ok) leased = LeaseFromCounter(counter, pool, station, name, given);
  ClosePoolCounterForLease(counter);
  return leased;
}

// Takes the next block for this station and writes it into SERIAL.TXT.
// `station` is the counter SERIAL.TXT holds, nullptr where it has none.
StepResult Lease(const SerialCounterType* station, const std::string& name) {
  platform::KernelServices& kernel = platform::Kernel();
  // A pool folder that is gone fails these opens as unreachable.
  if (const StepResult own = HoldStationLock(true); !own.ok) return own;
  platform::HANDLE lock = platform::INVALID_HANDLE_VALUE;
  if (const StepResult locked = HoldPool(lock, name); !locked.ok) return locked;
  bool wasLeft = false;
  PoolHolder left;
  const bool holderWritten =
      WritePoolHolder(PathInPool(kPoolHolderName), ThisStationAsHolder(name), wasLeft, left);
  PoolBlock given;
  StepResult leased = LeaseWithPoolLocked(station, name, given);
  // Before the lock goes: the next holder's POOL.WHO is not this one's.
  if (holderWritten) RemovePoolHolder(PathInPool(kPoolHolderName));
  // The pool and the ledger are flushed: a failed release changes neither,
  // and the handle is gone with the call.
  kernel.CloseHandle(lock);
  if (wasLeft) leased.notice = StoppedMidLease(left);
  if (!leased.ok) return leased;
  // Only now, with the pool and the ledger on the disk: a crash before this
  // leaves the block a gap on the ledger, never a block two stations hold.
  if (StepResult saved = SaveSerialBlock(given.CEM, given.PC, given.first, given.last); !saved.ok) {
    saved.notice = leased.notice;
    return saved;
  }
  Remember(name, given);
  return leased;
}

StepResult LineKeys(std::string& name) {
  if (StepResult keys = CheckLineKeys(); !keys.ok) return keys;
  name = StationName();
  if (const std::string refused = RefusedComputerName(); !refused.empty()) {
    return StepResult::Failure(StepReason::kLineKeys,
                               "Error!!! Computer name [" + refused +
                                   "] cannot name the station, set Station_name in [DEVICE.TXT], program "
                                   "terminate");
  }
  if (name.empty()) {
    return StepResult::Failure(
        StepReason::kLineKeys,
        "Error!!! Station_name not in [DEVICE.TXT] and no computer name, program terminate");
  }
  return StepResult::Done();
}

// Whether SERIAL.TXT (or a complete SERIAL.NEW it is being replaced by) is there.
bool StationCounterThere() {
  return FileExists(kSerialFileName) || FileExists(kSerialTempFileName);
}

// The block check of a counter that holds one with CNT inside it.
StepResult CheckOwnBlock(const std::string& name, const SerialCounterType& counter) {
  if (RememberedHolds(name, counter)) return StepResult::Done();
  std::vector<PoolBlock> blocks;
  std::size_t damagedLine = 0;
  const LedgerRead read = ReadLedger(PathInPool(kPoolLedgerName), blocks, damagedLine);
  // A ledger that is not there may be a pool folder that is gone (a share
  // mapped to another folder): the block is not another station's for that.
  if (read == LedgerRead::kUnreachable || (read == LedgerRead::kMissing && !PoolFolderThere()))
    return UnreachableBlockKept();
  if (read == LedgerRead::kDamaged) return LedgerDamaged(damagedLine);
  const PoolBlock* block = LedgerBlockOf(blocks, name, counter);
  if (block == nullptr) return NotThisStationsBlock(name);
  if (counter.CNT < block->first) return OutsideBlock();
  Remember(name, *block);
  return StepResult::Done();
}

}  // namespace

void ResetSerialPool() {
  checked = CheckedBlock{};
  unsavedHere = CheckedBlock{};
  ResetStationName();
}

bool SerialPoolActive() {
  return UpdateConfig.SerialPoolActive != 0;
}

std::string PoolWaitText(int seconds, const std::string& holder) {
  const std::string by = holder.empty() ? "" : ", held by " + holder;
  return "waiting for the serial pool" + by + ": " + std::to_string(seconds) + " s";
}

void SetSerialPoolWaitListener(std::function<void(std::uint32_t, const std::string&, bool)> listener) {
  waitListener = std::move(listener);
}

StepResult CheckLineKeys() {
  if (UpdateConfig.LineKeyWrong == nullptr) return StepResult::Done();
  return StepResult::Failure(StepReason::kLineKeys, std::string("Error!!! ") + UpdateConfig.LineKeyWrong +
                                                        " in [DEVICE.TXT] not correct, program terminate");
}

StepResult CheckBlockHasPool() {
  if (SerialPoolActive() || !SerialCounter.hasBlock) return StepResult::Done();
  return BlockWithoutPool();
}

namespace {

// Whether the block in SerialCounter holds `serials` from CNT on.
bool BlockHolds(std::uint32_t serials) {
  return SerialCounter.CNT <= SerialCounter.END && SerialCounter.END - SerialCounter.CNT + 1 >= serials;
}

StepResult LeaseForOneRun(const std::string& name) {
  // A counter whose save is pending is the memory's, not the file's.
  SerialCounterType counter = SerialCounter;
  if (!SerialSavePending) {
    if (!StationCounterThere()) return Lease(nullptr, name);
    if (const StepResult read = ReadSerialCounter(); !read.ok) return read;
    counter = SerialCounter;
  }
  if (!counter.hasBlock) return Lease(&counter, name);
  if (counter.CNT > counter.END) {
    if (counter.CNT != counter.END + 1) return OutsideBlock();
    return Lease(&counter, name);
  }
  return CheckOwnBlock(name, counter);
}

}  // namespace

StepResult LeaseBlockWhenNeeded(std::uint32_t serials) {
  if (!SerialPoolActive()) return StepResult::Done();
  std::string name;
  if (const StepResult keys = LineKeys(name); !keys.ok) return keys;
  if (const StepResult leased = LeaseForOneRun(name); !leased.ok || serials <= 1) return leased;
  if (BlockHolds(serials)) return StepResult::Done();
  const SerialCounterType counter = SerialCounter;
  if (const StepResult leased = Lease(&counter, name); !leased.ok) return leased;
  if (BlockHolds(serials)) return StepResult::Done();
  return StepResult::Failure(StepReason::kLineKeys,
                             "Error!!! The block from the serial pool holds fewer serials than the readers "
                             "on the hub, program terminate");
}

StepResult CheckSerialBlockAtStartUp() {
  if (const StepResult keys = CheckLineKeys(); !keys.ok) return keys;
  // A station on its own makes no call at start-up it did not make before:
  // a block without a pool stops its first program run.
  if (!SerialPoolActive()) return StepResult::Done();
  std::string name;
  if (const StepResult keys = LineKeys(name); !keys.ok) return keys;
  if (!StationCounterThere() || !ReadSerialCounter().ok) return StepResult::Done();
  const SerialCounterType counter = SerialCounter;
  if (!counter.hasBlock || counter.CNT == counter.END + 1) return StepResult::Done();
  if (counter.CNT > counter.END) return OutsideBlock();
  const StepResult own = CheckOwnBlock(name, counter);
  return own.ok || own.reason == StepReason::kPoolUnreachable ? StepResult::Done() : own;
}
