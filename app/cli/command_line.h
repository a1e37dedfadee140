// The command line of `tallix`: with no arguments it opens the window;
// with arguments it evaluates without a display (expressions, -e, -f),
// prints its help or version, or opens the window in Tallix's data folder
// as the desktop menu starts it (--desktop). --english and --chinese choose
// the language of the messages, and alone open the window in that language.
#pragma once

#include <QStringList>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/headless.h"
#include "core/language.h"

struct TCommandLine {
  enum class TAction {
    Exit,     // help, version or bad usage: ExitStatus says which
    Evaluate, // the Sources, in their order on the command line
    Window,   // the window (in the data folder with InDataFolder)
  };
  struct TSource {
    bool IsFile = false;     // else an expression
    std::string Text;        // the expression, or the file's path ("-": stdin)
    bool IsArgument = false; // an expression given without -e
  };

  TAction Action = TAction::Exit;
  int ExitStatus = ExitAllEvaluated;
  bool InDataFolder = false;
  std::optional<TLanguage> Language; // forced by --english or --chinese
  THeadlessOptions Options;
  std::vector<TSource> Sources;
};

// Parses the arguments (the first one is the program). Help and version
// go to Out, usage errors to Err; both only when Action is Exit.
TCommandLine ParseCommandLine(const QStringList &Arguments, std::ostream &Out,
                              std::ostream &Err);

// Evaluates the sources of a command line; the exit status.
int RunHeadless(const TCommandLine &Line, std::ostream &Out, std::ostream &Err);
