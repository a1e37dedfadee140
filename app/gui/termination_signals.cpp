#include "gui/termination_signals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only call async-signal-safe functions: it writes a byte
// that the event loop reads.
int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int Saved = errno;
  const char Byte = 1;
  [[maybe_unused]] const ssize_t Written = write(SignalPipe[0], &Byte, 1);
  errno = Saved;
}

} // namespace

bool CloseWindowsOnTerminationSignals() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0)
    return false;
  // A full pipe means a close is already on its way: the handler never
  // blocks.
  fcntl(SignalPipe[0], F_SETFL, fcntl(SignalPipe[0], F_GETFL) | O_NONBLOCK);
  auto *Notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read,
                                       QCoreApplication::instance());
  QObject::connect(Notifier, &QSocketNotifier::activated, Notifier, [] {
    char Bytes[16];
    while (read(SignalPipe[1], Bytes, sizeof Bytes) == sizeof Bytes) {
    }
    // A window that is still computing stops its run and closes after it.
    QApplication::closeAllWindows();
  });
  struct sigaction Action = {};
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  for (const int Signal : {SIGTERM, SIGHUP, SIGINT}) {
    if (sigaction(Signal, &Action, nullptr) != 0)
      return false;
  }
  return true;
}
