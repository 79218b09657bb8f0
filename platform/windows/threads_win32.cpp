// Win32 threads, a critical section and a semaphore: every one of them is
// there on Windows 95 and later.
#include <windows.h>

#include <vector>

#include "platform/threads.h"

namespace platform {

struct WaitLock::Impl {
  CRITICAL_SECTION section;
  ::HANDLE woken = nullptr;
};

WaitLock::WaitLock() : impl_(std::make_unique<Impl>()) {
  InitializeCriticalSection(&impl_->section);
  // A count, so that a Notify before the Wait is not lost.
  impl_->woken = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
}

WaitLock::~WaitLock() {
  if (impl_->woken != nullptr) CloseHandle(impl_->woken);
  DeleteCriticalSection(&impl_->section);
}

void WaitLock::Lock() {
  EnterCriticalSection(&impl_->section);
}

void WaitLock::Unlock() {
  LeaveCriticalSection(&impl_->section);
}

void WaitLock::Wait() {
  LeaveCriticalSection(&impl_->section);
  WaitForSingleObject(impl_->woken, INFINITE);
  EnterCriticalSection(&impl_->section);
}

void WaitLock::Notify() {
  ReleaseSemaphore(impl_->woken, 1, nullptr);
}

struct TaskThreads::Impl {
  std::vector<::HANDLE> threads;
};

namespace {

DWORD WINAPI RunTask(LPVOID parameter) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(parameter));
  (*task)();
  return 0;
}

}  // namespace

TaskThreads::TaskThreads() : impl_(std::make_unique<Impl>()) {}

TaskThreads::~TaskThreads() {
  Join();
}

bool TaskThreads::Start(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  DWORD id = 0;
  // Windows 95, 98 and ME want the thread id's address.
  ::HANDLE thread = CreateThread(nullptr, 0, RunTask, owned, 0, &id);
  if (thread == nullptr) {
    delete owned;
    return false;
  }
  impl_->threads.push_back(thread);
  return true;
}

void TaskThreads::Join() {
  for (::HANDLE thread : impl_->threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  impl_->threads.clear();
}

}  // namespace platform
