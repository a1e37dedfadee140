// Tallix: a notepad calculator. One expression per line; Enter evaluates it.
// With arguments the same evaluation runs without a display (cli/).
#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <iostream>

#include "cli/command_line.h"
#include "cli/data_folder.h"
#include "gui/language.h"
#include "gui/svg_icon.h"
#include "gui/termination_signals.h"
#include "gui/tform1.h"

namespace {

// The desktop entry's id: the window is matched to it, and the icon of
// the hicolor theme has the same name.
const char *DesktopId = "org.tallix.Tallix";

void Identify() {
  QCoreApplication::setApplicationName(QStringLiteral("tallix"));
  QCoreApplication::setApplicationVersion(QStringLiteral("4.76"));
}

// Without a display Qt would stop the program with its own message.
bool HasDisplay() {
  for (const char *Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char *Value = std::getenv(Name);
    if (Value != nullptr && Value[0] != '\0')
      return true;
  }
  return false;
}

int RunWindow(int argc, char **argv) {
  if (!HasDisplay()) {
    std::cerr << "tallix: no display for the window; evaluate without one "
                 "with -e EXPR or -f FILE (see tallix --help)\n";
    return ExitBadUsage;
  }
  QApplication Application(argc, argv);
  Identify();
  QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopId));
  QApplication::setWindowIcon(
      SvgIcon(QStringLiteral(":/org.tallix.Tallix.svg")));
  Tform1 Form;
  CloseWindowsOnTerminationSignals();
  Form.show();
  return Application.exec();
}

} // namespace

int main(int argc, char **argv) {
  if (argc <= 1)
    return RunWindow(argc, argv);

  TCommandLine Line;
  {
    // Arguments mean no display: only the core application.
    QCoreApplication Core(argc, argv);
    Identify();
    Line =
        ParseCommandLine(QCoreApplication::arguments(), std::cout, std::cerr);
  }
  switch (Line.Action) {
  case TCommandLine::TAction::Exit:
    return Line.ExitStatus;
  case TCommandLine::TAction::Evaluate:
    return RunHeadless(Line, std::cout, std::cerr);
  case TCommandLine::TAction::Window:
    break;
  }
  SetCommandLineLanguage(Line.Language);
  std::string Error;
  if (Line.InDataFolder && !EnterDataFolder(Error))
    std::cerr << "tallix: cannot use the data folder " << Error
              << "; the results file stays in the current directory\n";
  return RunWindow(argc, argv);
}
