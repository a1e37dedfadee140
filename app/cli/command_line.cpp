#include "cli/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

const char *Description =
    "A notepad calculator. Without arguments Tallix opens its window; with\n"
    "-e or -f it evaluates lines without a display, each as the window\n"
    "does on Enter, and prints them as the window shows them afterwards:\n"
    "EXPR=VALUE. Notes (lines that begin with \";\") and empty lines are\n"
    "printed unchanged. A line that does not compile, or whose run fails,\n"
    "is printed unchanged and the reason goes to standard error as\n"
    "SOURCE:LINE: error CODE: MESSAGE or SOURCE:LINE: fault: MESSAGE.\n"
    "\n"
    "Exit status: 0 when every line evaluated, 1 when a line failed (or a\n"
    "file held bytes that are not text), 2 for bad usage or a file that\n"
    "cannot be read.";

std::string ToStd(const QString &Text) {
  return Text.toStdString();
}

// The language of the locale's messages (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG).
TLanguage LocaleLanguage() {
  std::vector<std::string> Names;
  for (const QString &Name : QLocale::system().uiLanguages())
    Names.push_back(ToStd(Name));
  return LanguageOfLocale(Names);
}

} // namespace

TCommandLine ParseCommandLine(const QStringList &Arguments, std::ostream &Out,
                              std::ostream &Err) {
  QCommandLineParser Parser;
  Parser.setApplicationDescription(QString::fromUtf8(Description));
  const QCommandLineOption Help = Parser.addHelpOption();
  const QCommandLineOption Version = Parser.addVersionOption();
  const QCommandLineOption Expression(
      {"e", "expression"},
      "Evaluate EXPR as one line of the editor; may be repeated.", "EXPR");
  const QCommandLineOption File(
      {"f", "file"},
      "Evaluate every line of FILE in turn (\"-\": standard input); may be "
      "repeated.",
      "FILE");
  const QCommandLineOption Decimals(
      {"d", "decimals"},
      "Write results with a fractional part with N decimals (0 to 9; 0, "
      "the default, writes up to 15 significant digits).",
      "N", "0");
  const QCommandLineOption Signs(
      {"s", "signs"},
      "Show \"*\" and \"/\" of evaluated lines as \"×\" and \"÷\", as "
      "typing them with sign replacement on does.");
  const QCommandLineOption CopyResult(
      {"c", "copy-result"},
      "Print each result once more on a line of its own below its line.");
  const QCommandLineOption English(
      "english", "Write compiler messages and faults in English (the "
                 "default unless the locale is Chinese). Alone: open the "
                 "window in English.");
  const QCommandLineOption Chinese(
      "chinese", "Write compiler messages and faults in simplified Chinese "
                 "(the default under a zh_* locale). Alone: open the window "
                 "in Chinese.");
  const QCommandLineOption Timeout(
      {"t", "timeout"},
      "Stop a run that takes longer than SECONDS and report it (default "
      "10; 0: no limit).",
      "SECONDS", "10");
  const QCommandLineOption Desktop(
      "desktop", "Open the window in Tallix's data folder "
                 "($XDG_DATA_HOME/tallix or ~/.local/share/tallix), where "
                 "its results file is kept; the desktop menu starts it so.");
  Parser.addOptions({Expression, File, Decimals, Signs, CopyResult, English,
                     Chinese, Timeout});
  Parser.addOption(Desktop);

  TCommandLine Line;
  auto Usage = [&](const QString &Problem) {
    Err << "tallix: " << ToStd(Problem)
        << "\nTry 'tallix --help' for more information.\n";
    Line.Action = TCommandLine::TAction::Exit;
    Line.ExitStatus = ExitBadUsage;
    return Line;
  };

  if (!Parser.parse(Arguments))
    return Usage(Parser.errorText());
  if (Parser.isSet(Help) || Parser.isSet(QStringLiteral("help-all"))) {
    // Qt names the program by the path it was started with.
    QString Text = Parser.helpText();
    Text.replace(0, Text.indexOf('\n'),
                 QStringLiteral("Usage: tallix [options]"));
    Out << ToStd(Text);
    return Line;
  }
  if (Parser.isSet(Version)) {
    Out << ToStd(QCoreApplication::applicationName()) << ' '
        << ToStd(QCoreApplication::applicationVersion())
        << " (formula compiler " << TCompile::GetVersion() << ")\n";
    return Line;
  }
  if (!Parser.positionalArguments().isEmpty())
    return Usage("unexpected argument '" + Parser.positionalArguments()[0] +
                 "' (evaluate a file with -f FILE)");
  if (Parser.isSet(Desktop)) {
    if (Parser.optionNames().size() != 1)
      return Usage("--desktop opens the window and takes no other option");
    Line.Action = TCommandLine::TAction::Window;
    Line.InDataFolder = true;
    return Line;
  }
  // The last of --english and --chinese counts; alone they open the window.
  const QStringList Names = Parser.optionNames();
  for (const QString &Name : Names) {
    if (English.names().contains(Name))
      Line.Language = TLanguage::English;
    else if (Chinese.names().contains(Name))
      Line.Language = TLanguage::Chinese;
  }
  if (Line.Language && Parser.positionalArguments().isEmpty() &&
      std::all_of(Names.begin(), Names.end(), [&](const QString &Name) {
        return English.names().contains(Name) || Chinese.names().contains(Name);
      })) {
    Line.Action = TCommandLine::TAction::Window;
    return Line;
  }

  bool Valid = false;
  const int DecimalCount = Parser.value(Decimals).trimmed().toInt(&Valid);
  if (!Valid || DecimalCount < 0 || DecimalCount > 9)
    return Usage("--decimals takes a whole number from 0 to 9, not '" +
                 Parser.value(Decimals) + "'");
  const double Seconds = Parser.value(Timeout).trimmed().toDouble(&Valid);
  if (!Valid || !std::isfinite(Seconds) || Seconds < 0)
    return Usage("--timeout takes a number of seconds, 0 or more, not '" +
                 Parser.value(Timeout) + "'");
  Line.Options.Decimals = DecimalCount;
  Line.Options.TimeoutSeconds = Seconds;
  Line.Options.SignReplacement = Parser.isSet(Signs);
  Line.Options.CopyResult = Parser.isSet(CopyResult);
  Line.Options.English =
      Line.Language.value_or(LocaleLanguage()) == TLanguage::English;

  // Expressions and files are evaluated in their order on the command line.
  const QStringList Expressions = Parser.values(Expression);
  const QStringList Files = Parser.values(File);
  qsizetype NextExpression = 0;
  qsizetype NextFile = 0;
  for (const QString &Name : Parser.optionNames()) {
    if (Expression.names().contains(Name) &&
        NextExpression < Expressions.size())
      Line.Sources.push_back({false, ToStd(Expressions[NextExpression++])});
    else if (File.names().contains(Name) && NextFile < Files.size())
      Line.Sources.push_back({true, ToStd(Files[NextFile++])});
  }
  if (Line.Sources.empty())
    return Usage("nothing to evaluate: give -e EXPR or -f FILE");
  Line.Action = TCommandLine::TAction::Evaluate;
  return Line;
}

int RunHeadless(const TCommandLine &Line, std::ostream &Out,
                std::ostream &Err) {
  THeadless Calculator(Line.Options, Out, Err);
  for (const TCommandLine::TSource &Source : Line.Sources) {
    if (Source.IsFile)
      Calculator.EvaluateFile(Source.Text);
    else
      Calculator.EvaluateExpression(Source.Text);
  }
  Out.flush();
  if (!Out) {
    Err << "tallix: cannot write standard output\n";
    return ExitBadUsage;
  }
  return Calculator.ExitStatus();
}
