#include "cli/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "tcompile/TCompile.h"

namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may only call async-signal-safe functions: it writes the
// signal's number into a pipe that the watching thread reads.
int Pipe[2] = {-1, -1};
std::atomic<int> CaughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::mutex Lock; // guards the two below
TCompile *Running = nullptr;
bool Waiting = false;

void OnSignal(int Signal) {
  const int Saved = errno;
  int Expected = 0; // lock-free: safe in a handler
  CaughtSignal.compare_exchange_strong(Expected, Signal);
  const unsigned char Byte = static_cast<unsigned char>(Signal);
  [[maybe_unused]] const ssize_t Written = write(Pipe[1], &Byte, 1);
  errno = Saved;
}

[[noreturn]] void EndBy(int Signal) {
  struct sigaction Default = {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  sigaction(Signal, &Default, nullptr);
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, Signal);
  pthread_sigmask(SIG_UNBLOCK, &Set, nullptr);
  raise(Signal);
  _exit(128 + Signal); // not reached: the default action ends the program
}

void Watch() {
  unsigned char Byte = 0;
  for (;;) {
    const ssize_t Got = read(Pipe[0], &Byte, 1);
    if (Got == 1)
      break;
    if (Got < 0 && errno == EINTR)
      continue;
    return; // the pipe is gone: nothing more to watch
  }
  // A run raises its stop flag only once it has started; asked until the
  // program takes notice, no run can miss it.
  for (;;) {
    {
      const std::lock_guard<std::mutex> Guard(Lock);
      if (Waiting)
        EndBy(CaughtSignal.load());
      if (Running != nullptr)
        Running->RequestStop();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

} // namespace

TStopSignals *TStopSignals::Install() {
  static TStopSignals *Installed = nullptr;
  if (Installed != nullptr)
    return Installed;
  if (pipe2(Pipe, O_CLOEXEC) != 0)
    return nullptr;
  try {
    std::thread(Watch).detach();
  } catch (...) {
    return nullptr;
  }
  struct sigaction Action = {};
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  for (const int Signal : Signals) {
    if (sigaction(Signal, &Action, nullptr) != 0)
      return nullptr;
  }
  Installed = new TStopSignals;
  return Installed;
}

int TStopSignals::Caught() const {
  return CaughtSignal.load();
}

bool TStopSignals::Enter(TCompile &Compiler) {
  const std::lock_guard<std::mutex> Guard(Lock);
  if (CaughtSignal.load() != 0)
    return false;
  Running = &Compiler;
  return true;
}

void TStopSignals::Leave() {
  const std::lock_guard<std::mutex> Guard(Lock);
  Running = nullptr;
}

void TStopSignals::SetWaiting(bool On) {
  const std::lock_guard<std::mutex> Guard(Lock);
  Waiting = On;
}

void TStopSignals::StopWithSignal() const {
  EndBy(CaughtSignal.load());
}
