// The deadline of a checked run: a thread that raises the code's stop flag.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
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

// Starts Watchdog for a run with a deadline whose code has a loop that reads
// the stop flag. False when the thread could not be started: then the run
// must not start either, since nothing could end it.
inline bool StartWatchdog(std::optional<TWatchdog> &Watchdog, uint32_t &Stop,
                          int TimeoutMs, bool HasLoop) {
  if (TimeoutMs <= 0 || !HasLoop)
    return true;
  try {
    Watchdog.emplace(Stop, TimeoutMs);
  } catch (const std::exception &) {
    return false;
  }
  return true;
}
