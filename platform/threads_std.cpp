// The standard library's threads, for every build but the Windows program's.
#ifndef _WIN32

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace platform {

struct WaitLock::Impl {
  std::mutex mutex;
  std::condition_variable woken;
  bool notified = false;
};

WaitLock::WaitLock() : impl_(std::make_unique<Impl>()) {}
WaitLock::~WaitLock() = default;

void WaitLock::Lock() {
  impl_->mutex.lock();
}

void WaitLock::Unlock() {
  impl_->mutex.unlock();
}

void WaitLock::Wait() {
  std::unique_lock held(impl_->mutex, std::adopt_lock);
  impl_->woken.wait(held, [this] { return impl_->notified; });
  impl_->notified = false;
  held.release();
}

void WaitLock::Notify() {
  {
    std::lock_guard guard(impl_->mutex);
    impl_->notified = true;
  }
  impl_->woken.notify_one();
}

struct TaskThreads::Impl {
  std::vector<std::thread> threads;
};

TaskThreads::TaskThreads() : impl_(std::make_unique<Impl>()) {}

TaskThreads::~TaskThreads() {
  Join();
}

bool TaskThreads::Start(std::function<void()> task) {
  impl_->threads.emplace_back(std::move(task));
  return true;
}

void TaskThreads::Join() {
  for (std::thread& thread : impl_->threads) thread.join();
  impl_->threads.clear();
}

}  // namespace platform

#endif
