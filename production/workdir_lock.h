// One copy of the tool per counter. For its whole session the tool holds
// UPDATER.LCK in its working directory and SERIAL.LCK beside the counter's
// data (the target of SERIAL.TXT where that is a link, so that folders
// sharing one counter exclude each other too), each opened with no sharing:
// a second copy's open fails, on a network share as well, where the file
// server keeps the share modes between PCs. The files themselves hold
// nothing; the lock is the open handle, which ends with the process,
// however it ends.
#pragma once

#include "production/step_result.h"
#include "production/tool_file_names.h"

// At start-up, before anything is sent: takes both locks. The failure text
// when another copy holds one (kLocked), or when a lock file is a folder, a
// device, a pipe or a link to nothing, or the same file as DEVICE.TXT or the
// counter's (kLockUnusable, the text names it); a
// lock that cannot be created for another reason (a read-only folder) is
// left untaken and the session goes on.
StepResult TakeWorkdirLocks();

// Once DEVICE.TXT is read: Done unless a held lock is the same file as
// another of the tool's files (a link or a hard link to the record, the
// counter), which would keep the tool from that file. Then both locks are
// released and the failure (kLockUnusable) names the lock and the file.
StepResult CheckLockFiles();

// Before a program run that saves the counter: both locks are held, taken
// now where start-up could not (and then checked as CheckLockFiles does).
// The busy and not-a-lock texts as at start-up, the counter's save-failure
// text when a lock cannot be created.
StepResult RetakeWorkdirLocks();

// At the end of the session.
void ReleaseWorkdirLocks();

// A new process holds no lock (the handles belonged to an earlier machine).
void ResetWorkdirLocks();
