// SIGTERM, SIGHUP and SIGINT close the windows as their close buttons do,
// so that a logout, a shutdown or Ctrl+C in the terminal saves the page
// instead of ending the process with the typed text unsaved.
#pragma once

// Call once, after the QApplication exists. False when the signals could
// not be caught (they then end the process as before).
bool CloseWindowsOnTerminationSignals();
