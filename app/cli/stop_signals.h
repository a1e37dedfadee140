// The termination signals of the command line (SIGINT, SIGTERM, SIGHUP):
// whatever was computed before one came is written out before it ends the
// program.
//
// A handler only notes the signal; a thread of its own then stops the run
// under way (again and again, until it has ended), and when the program is
// waiting for input with all its output written, ends the program at once.
// Otherwise the program notices the signal between two lines, writes what
// it has and ends by the same signal (StopWithSignal), so that its parent
// sees how it ended.
#pragma once

class TCompile;

class TStopSignals {
public:
  // Catches the signals for the rest of the process; null when that
  // failed (the signals then end the program as they always do).
  static TStopSignals *Install();

  // The signal caught; 0 while none came.
  int Caught() const;
  // Compiler is about to run: false when a signal has come, and the run
  // must not start. Every Enter that returns true is followed by Leave.
  bool Enter(TCompile &Compiler);
  void Leave();
  // The program waits for input and has written everything it computed:
  // a signal may end it at once.
  void SetWaiting(bool On);
  // Ends the program by the signal caught, with its default action.
  [[noreturn]] void StopWithSignal() const;

private:
  TStopSignals() = default;
};
