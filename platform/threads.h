// Threads of the tool's own and the one lock with a wake-up they share with
// the dialog's thread: the readers of a gang press run on them. The Linux
// builds use the standard library's threads; the Windows program the Win32
// calls, since its runtime (the win32 thread model, which loads on Windows
// 98) has no standard-library threads.
#pragma once

#include <functional>
#include <memory>

namespace platform {

// A lock and a wake-up for one waiting thread.
class WaitLock {
 public:
  WaitLock();
  ~WaitLock();
  WaitLock(const WaitLock&) = delete;
  WaitLock& operator=(const WaitLock&) = delete;

  void Lock();
  void Unlock();
  // With the lock held: releases it, sleeps until a Notify (or a spurious
  // wake: the caller looks at what it waits for again), and takes it again.
  void Wait();
  // Wakes the waiting thread; a Notify before its Wait is not lost.
  void Notify();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Tasks each on a thread of its own; Join waits for all of them.
class TaskThreads {
 public:
  TaskThreads();
  ~TaskThreads();  // joins what still runs
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;

  // False when no thread could be made; the task then never runs.
  bool Start(std::function<void()> task);
  void Join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
