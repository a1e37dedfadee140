// The deadline of a checked run: a thread that raises the code's stop flag.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Raises the stop flag once the deadline has passed, and keeps raising it
// (the entry of the code clears it) until the run has ended.
class TWatchdog {
public:
  TWatchdog(uint32_t &Stop, int TimeoutMs)
      : Thread([this, &Stop, TimeoutMs] { Watch(Stop, TimeoutMs); }) {}
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> Lock(Mutex);
      Done = true;
    }
    Wake.notify_all();
    Thread.join();
  }
  TWatchdog(const TWatchdog &) = delete;
  TWatchdog &operator=(const TWatchdog &) = delete;

private:
  void Watch(uint32_t &Stop, int TimeoutMs) {
    std::unique_lock<std::mutex> Lock(Mutex);
    auto Ended = [this] { return Done; };
    if (Wake.wait_for(Lock, std::chrono::milliseconds(TimeoutMs), Ended))
      return;
    while (!Done) {
      std::atomic_ref<uint32_t>(Stop).store(1, std::memory_order_relaxed);
      Wake.wait_for(Lock, std::chrono::milliseconds(1), Ended);
    }
  }

  std::mutex Mutex;
  std::condition_variable Wake;
  bool Done = false;
  std::thread Thread; // last: starts when the rest is ready
};
