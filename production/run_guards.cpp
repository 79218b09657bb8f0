#include "production/run_guards.h"

#include "production/record_name.h"
#include "production/run_journal.h"
#include "production/serial_pool.h"
#include "production/station_lock.h"
#include "production/workdir_lock.h"

StepResult OpenSession() {
  return TakeWorkdirLocks();
}

StepResult GuardsAfterConfig() {
  return CheckLockFiles();
}

StartUpFindings GuardsAtStartUp() {
  StartUpFindings found;
  found.journal = RecoverRunJournal();
  found.block = CheckSerialBlockAtStartUp();
  // A clone's block is right by the ledger: its name's lock finds it.
  if (found.block.ok) found.block = HoldStationLock(false);
  return found;
}

StepResult GuardsAtRunStart() {
  return RecoverRunJournal();
}

namespace {

// GuardsBeforeSerial's steps; `notice` keeps what a lease that went on
// found (a holder that stopped mid-lease), for whatever the run ends with.
StepResult BeforeSerial(const SerialPlan& plan, bool& counterRead, std::string& notice) {
  // DEVICE.TXT's keys first, with or without a pool: a station does not run
  // on a pool, a name or a record it did not mean, nor lease for such a run.
  if (StepResult keys = CheckLineKeys(); !keys.ok) return keys;
  if (StepResult named = CheckRecordName(); !named.ok) return named;
  if (plan.takesSerial) {
    // A serial programmed earlier whose save failed is still the file's
    // next one: no run takes a serial until the counter is on the disk.
    if (StepResult settled = SettlePendingSave(); !settled.ok) return settled;
    // A station of a line gives only serials of a block the pool gave it.
    if (plan.savesCounter) {
      if (StepResult own = HoldStationLock(false); !own.ok) return own;
      StepResult leased = LeaseBlockWhenNeeded(plan.serials);
      if (!leased.ok) return leased;
      notice = leased.notice;
    }
    if (StepResult read = ReadSerialCounter(); !read.ok) return read;
    counterRead = true;
    if (plan.savesCounter) {
      if (StepResult pooled = CheckBlockHasPool(); !pooled.ok) return pooled;
    }
    // Found out now, not after the reader took the serial; a second copy
    // of the tool on this counter would give the same serial.
    if (plan.savesCounter) {
      if (StepResult locked = RetakeWorkdirLocks(); !locked.ok) return locked;
      if (StepResult savable = CheckSerialCounterSavable(); !savable.ok) return savable;
    }
  }
  // The record is what makes the serial traceable: no record, no update.
  return CheckProductionRecordWritable();
}

}  // namespace

StepResult GuardsBeforeSerial(const SerialPlan& plan, bool& counterRead) {
  counterRead = false;
  std::string notice;
  StepResult found = BeforeSerial(plan, counterRead, notice);
  if (found.notice.empty()) found.notice = notice;
  return found;
}

StepResult GuardsWithSerial(const SerialPlan& plan, const std::string& serial, bool carriesSerial) {
  if (!plan.savesCounter) return StepResult::Done();
  if (StepResult fresh = CheckSerialNotOnRecord(serial); !fresh.ok) return fresh;
  // Only a serial the image carries can reach the reader; that one is set
  // aside before the image goes.
  if (!carriesSerial) return StepResult::Done();
  return SetSerialAside(serial, SerialCounter);
}

Settlement SettleRun(bool saveCounter, const std::function<RecordEntry(const StepResult&)>& lineOfRun) {
  Settlement settled;
  if (saveCounter) settled.counterSaved = SaveSerialCounter();
  const RecordEntry line = lineOfRun(settled.counterSaved);
  settled.lineWritten = AppendProductionRecord(line);
  SettleRunJournal(line, settled.lineWritten);
  return settled;
}

StepResult GuardsWithGangSerials(const SerialPlan& plan, const GangSerials& serials) {
  if (!plan.savesCounter || serials.empty()) return StepResult::Done();
  for (const auto& [serial, counter] : serials) {
    if (StepResult fresh = CheckSerialNotOnRecord(serial); !fresh.ok) return fresh;
  }
  return SetSerialsAside(serials);
}

Settlement SettleGangPress(std::uint32_t serialsSent,
                           const std::function<std::vector<RecordEntry>(const StepResult&)>& linesOfPress) {
  Settlement settled;
  if (serialsSent > 0) {
    // The save moves the counter on by one; the press's other serials go
    // with it, as each reader took its own.
    SerialCounter.CNT = (SerialCounter.CNT + serialsSent - 1) & 0xFFFFu;
    settled.counterSaved = SaveSerialCounter();
  }
  for (const RecordEntry& line : linesOfPress(settled.counterSaved)) {
    const StepResult written = AppendProductionRecord(line);
    if (!written.ok && settled.lineWritten.ok) settled.lineWritten = written;
  }
  // A line the record did not take is held in memory; the press's journal
  // keeps every serial set aside until the record has it (its serial lines
  // hold no PASS line of their own).
  SettleRunJournal(RecordEntry{}, settled.lineWritten);
  return settled;
}

void CloseSession() {
  ReleaseStationLock();
  ReleaseWorkdirLocks();
}

void ResetStationState() {
  ResetProductionRecord();
  ResetWorkdirLocks();
  ResetRunJournal();
  ResetSerialPool();
  ResetStationLock();
}
