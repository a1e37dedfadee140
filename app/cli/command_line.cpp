/*
 * Turns the program's arguments into a TCommandLine and runs its Evaluate action. ParseCommandLine
 * first settles the cases that need no sources: parse errors, help, version, --desktop, and a
 * language option given alone. It then checks --decimals and --timeout and rebuilds the sources in
 * command-line order, using SourceOrder, or the parser's option order when the two walks disagree.
 * RunHeadless hands those sources one by one to a THeadless calculator that stops at caught
 * signals. It then derives the exit status from the calculator and from whether standard output
 * could be written.
 */
#include "cli/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

namespace {

// The paragraph the help prints under the usage line that ParseCommandLine rewrites.
const char *Description =
    "A notepad calculator. Without arguments Tallix opens its window; given\n"
    "expressions (EXPR or -e EXPR) or files (-f FILE), it evaluates their\n"
    "lines without a display, each as the window does on Enter, and prints\n"
    "them as the window shows them afterwards: EXPR=VALUE. Notes (lines\n"
    "that begin with \";\") and empty lines are printed unchanged. A line\n"
    "that does not compile, or whose run fails, is printed unchanged and\n"
    "the reason goes to standard error as\n"
    "SOURCE:LINE: error CODE: MESSAGE or SOURCE:LINE: fault: MESSAGE.\n"
    "\n"
    "Exit status: 0 when every line evaluated, 1 when a line failed (or a\n"
    "file held bytes that are not text), 2 for bad usage or a file that\n"
    "cannot be read.";

// QString::toStdString yields UTF-8, the form every message on Out and Err is written in.
std::string ToStd(const QString &Text) {
  return Text.toStdString();
}

// The values 0, 1 and 2 also index the Next cursors in ParseCommandLine, so this order must match
// the order of that array's use.
enum class TSourceKind { Expression, File, Argument };

// The kinds of sources in their order on the command line. The parser
// keeps the order of options but not where the positional arguments stood
// among them, so the arguments are walked once more by its rules: "--"
// ends the options, "--name=value", "--name value", and short options
// compacted in one argument, where the first one that takes a value takes
// the rest of the argument (or the next argument) as its value.
std::vector<TSourceKind> SourceOrder(const QStringList &Arguments,
                                     const QList<QCommandLineOption> &Options,
                                     const QCommandLineOption &Expression,
                                     const QCommandLineOption &File) {
  // Both short and long names of every option that takes a value; such an option swallows the
  // following argument when its value is not attached.
  QStringList WithValue;
  for (const QCommandLineOption &Option : Options)
    if (!Option.valueName().isEmpty())
      WithValue += Option.names();
  auto Kind = [&](const QString &Name) -> std::optional<TSourceKind> {
    if (Expression.names().contains(Name))
      return TSourceKind::Expression;
    if (File.names().contains(Name))
      return TSourceKind::File;
    return std::nullopt;
  };
  std::vector<TSourceKind> Order;
  bool OnlyPositional = false;
  // Index 0 is the program itself.
  for (qsizetype i = 1; i < Arguments.size(); ++i) {
    const QString &Argument = Arguments[i];
    // A lone "-" is taken as a positional argument, not as an option.
    if (OnlyPositional || Argument == "-" || !Argument.startsWith('-')) {
      Order.push_back(TSourceKind::Argument);
    } else if (Argument == "--") {
      OnlyPositional = true;
    } else if (Argument.startsWith("--")) {
      const qsizetype Equals = Argument.indexOf('=');
      // For "--file=a.txt" Equals is 6, so Name is mid(2, 4), which is "file"; without "=" the
      // whole rest of the argument is the name.
      const QString Name = Argument.mid(2, Equals < 0 ? -1 : Equals - 2);
      if (const auto Found = Kind(Name))
        Order.push_back(*Found);
      // Only a detached value consumes the next argument; an attached "=value" does not.
      if (Equals < 0 && WithValue.contains(Name))
        ++i;
    } else {
      // For "-sce 2*3", s and c take no value and are passed over; e is recorded as Expression
      // and, being last, makes i skip "2*3". For "-e2*3" the value is inline and nothing is
      // skipped.
      for (qsizetype k = 1; k < Argument.size(); ++k) {
        const QString Name = Argument.mid(k, 1);
        if (!WithValue.contains(Name))
          continue;
        if (const auto Found = Kind(Name))
          Order.push_back(*Found);
        if (k + 1 == Argument.size())
          ++i;
        // Everything after the first value-taking letter is its value, so no further letters are
        // options.
        break;
      }
    }
  }
  return Order;
}

// An argument that begins with "-" and a digit, a point or a bracket is
// an expression that the parser took for options.
bool LooksLikeNegativeExpression(const QStringList &Arguments) {
  // After "--" such arguments are positional, so they cannot be what the parser rejected.
  for (qsizetype i = 1; i < Arguments.size(); ++i) {
    const QString &Argument = Arguments[i];
    if (Argument == "--")
      return false;
    if (Argument.size() > 1 && Argument[0] == '-' &&
        (Argument[1].isDigit() || Argument[1] == '.' || Argument[1] == '('))
      return true;
  }
  return false;
}

// The language of the locale's messages (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG).
TLanguage LocaleLanguage() {
  std::vector<std::string> Names;
  // Converted to std::string for LanguageOfLocale, which chooses from the names in their order.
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
      "Evaluate every line of FILE in turn (\"-\": standard input), as it "
      "comes; may be repeated.",
      "FILE");
  // The default "0" gives value() text to check even when -d is absent.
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
  // Parsed as a double below, so fractions such as "0.5" are accepted.
  const QCommandLineOption Timeout(
      {"t", "timeout"},
      "Stop a line whose run takes longer than SECONDS (with decimals, both "
      "runs together) and report it (default 10; 0: no limit).",
      "SECONDS", "10");
  const QCommandLineOption Desktop(
      "desktop", "Open the window in Tallix's data folder "
                 "($XDG_DATA_HOME/tallix or ~/.local/share/tallix), where "
                 "its results file is kept; the desktop menu starts it so.");
  const QCommandLineOption FastCode(
      "fast", "Run the compiled lines as native SSE code instead of the x87 "
              "code (fast mode): faster, and results may differ from the "
              "exact ones in their last digits.");
  const QCommandLineOption Strict(
      {"u", "strict"},
      "Unknown names are errors: refuse a line whose value would count a "
      "name that is not defined as 0 (without it, such a line is evaluated "
      "and a warning names it).");
  // SourceOrder gets this same list to learn which names take values. Help and version are not in
  // it, which is harmless because they take none.
  const QList<QCommandLineOption> Options{
      Expression, File,    Decimals, Signs,  CopyResult, English,
      Chinese,    Timeout, FastCode, Strict, Desktop};
  Parser.addOptions(Options);
  // The syntax "[EXPR...]" is what the rewritten usage line at the top of the help also shows.
  Parser.addPositionalArgument(
      "EXPR",
      "Evaluate EXPR as -e EXPR does. An expression that begins with \"-\" "
      "goes after \"--\" (tallix -- -2*3) or with -e.",
      "[EXPR...]");

  TCommandLine Line;
  // Each usage error prints its problem and a hint on Err and sets Exit with status 2. It returns
  // the line built so far for the caller to return at once.
  auto Usage = [&](const QString &Problem) {
    Err << "tallix: " << ToStd(Problem)
        << "\nTry 'tallix --help' for more information.\n";
    Line.Action = TCommandLine::TAction::Exit;
    Line.ExitStatus = ExitBadUsage;
    return Line;
  };

  // On failure a hint is added when an argument such as "-2*3" looks like an expression the parser
  // read as options.
  if (!Parser.parse(Arguments)) {
    QString Problem = Parser.errorText();
    if (LooksLikeNegativeExpression(Arguments))
      Problem += " (an expression that begins with \"-\" goes after "
                 "\"--\" or with -e)";
    return Usage(Problem);
  }
  // addHelpOption also registers --help-all, which isSet(Help) does not report.
  if (Parser.isSet(Help) || Parser.isSet(QStringLiteral("help-all"))) {
    // Qt names the program by the path it was started with.
    QString Text = Parser.helpText();
    // Replaces the first line of the help, up to its first line break, with a usage line that
    // names the program as "tallix".
    Text.replace(0, Text.indexOf('\n'),
                 QStringLiteral("Usage: tallix [options] [EXPR...]"));
    Out << ToStd(Text);
    // The Action stays Exit with status 0, and nothing is evaluated.
    return Line;
  }
  if (Parser.isSet(Version)) {
    Out << ToStd(QCoreApplication::applicationName()) << ' '
        << ToStd(QCoreApplication::applicationVersion())
        << " (formula compiler " << TCompile::GetVersion() << ")\n";
    return Line;
  }
  if (Parser.isSet(Desktop)) {
    // optionNames lists every option as given, so "--desktop --desktop" or "--desktop --fast" are
    // both refused.
    if (Parser.optionNames().size() != 1 ||
        !Parser.positionalArguments().isEmpty())
      return Usage("--desktop opens the window and takes no other option");
    Line.Action = TCommandLine::TAction::Window;
    Line.InDataFolder = true;
    return Line;
  }
  // The last of --english and --chinese counts; alone they open the window.
  const QStringList Names = Parser.optionNames();
  // The names come in command-line order, so "--english --chinese" ends with Chinese.
  for (const QString &Name : Names) {
    if (English.names().contains(Name))
      Line.Language = TLanguage::English;
    else if (Chinese.names().contains(Name))
      Line.Language = TLanguage::Chinese;
  }
  // The window opens only when nothing but language options was given. "--english -s" falls
  // through and then fails for lack of sources.
  if (Line.Language && Parser.positionalArguments().isEmpty() &&
      std::all_of(Names.begin(), Names.end(), [&](const QString &Name) {
        return English.names().contains(Name) || Chinese.names().contains(Name);
      })) {
    Line.Action = TCommandLine::TAction::Window;
    return Line;
  }

  bool Valid = false;
  // trimmed() lets " 3" pass, while toInt rejects "2.5" by leaving Valid false.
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
  Line.Options.FastCode = Parser.isSet(FastCode);
  Line.Options.StrictNames = Parser.isSet(Strict);
  // Without --english or --chinese the locale decides. value_or evaluates its argument, so
  // LocaleLanguage runs in every case.
  Line.Options.English =
      Line.Language.value_or(LocaleLanguage()) == TLanguage::English;

  // Expressions and files are evaluated in their order on the command line.
  const QStringList Expressions = Parser.values(Expression);
  const QStringList Files = Parser.values(File);
  const QStringList Positional = Parser.positionalArguments();
  std::vector<TSourceKind> Order =
      SourceOrder(Arguments, Options, Expression, File);
  auto Count = [&](TSourceKind Kind) {
    return std::count(Order.begin(), Order.end(), Kind);
  };
  // Differing counts mean the walk read the arguments otherwise than the parser did. The fallback
  // keeps -e and -f in their mutual order but puts every positional expression after them.
  if (Count(TSourceKind::Expression) != Expressions.size() ||
      Count(TSourceKind::File) != Files.size() ||
      Count(TSourceKind::Argument) != Positional.size()) {
    // Not walked as the parser did: options in their order, then the rest.
    Order.clear();
    for (const QString &Name : Parser.optionNames()) {
      if (Expression.names().contains(Name))
        Order.push_back(TSourceKind::Expression);
      else if (File.names().contains(Name))
        Order.push_back(TSourceKind::File);
    }
    Order.insert(Order.end(), Positional.size(), TSourceKind::Argument);
  }
  // One cursor per kind: each entry of Order takes the next unused value of its own list. For
  // example, Order {Argument, Expression, Argument} takes Positional[0], Expressions[0] and then
  // Positional[1].
  qsizetype Next[3] = {0, 0, 0};
  for (const TSourceKind Kind : Order) {
    const QStringList &Values = Kind == TSourceKind::Expression ? Expressions
                                : Kind == TSourceKind::File     ? Files
                                                                : Positional;
    qsizetype &Index = Next[static_cast<int>(Kind)];
    // The bound check keeps a longer Order from reading past the end of a list.
    if (Index < Values.size())
      Line.Sources.push_back({Kind == TSourceKind::File, ToStd(Values[Index++]),
                              Kind == TSourceKind::Argument});
  }
  // Reached, for instance, with only "-d 2" or "-s", which set options but give nothing to
  // evaluate.
  if (Line.Sources.empty())
    return Usage("nothing to evaluate: give EXPR, -e EXPR or -f FILE");
  Line.Action = TCommandLine::TAction::Evaluate;
  return Line;
}

int RunHeadless(const TCommandLine &Line, std::ostream &Out,
                std::ostream &Err) {
  THeadless Calculator(Line.Options, Out, Err);
  // Signals are installed before the first line, so a termination signal during any source is
  // caught and seen through Interrupted().
  TStopSignals *Signals = TStopSignals::Install();
  Calculator.StopOnSignals(Signals);
  for (const TCommandLine::TSource &Source : Line.Sources) {
    // After a caught signal no later source is started.
    if (Calculator.Interrupted())
      break;
    if (Source.IsFile) {
      Calculator.EvaluateFile(Source.Text);
      continue;
    }
    Calculator.EvaluateExpression(Source.Text);
    std::error_code Error;
    // A bare argument that names an existing regular file gets a hint on Err. Its result line is
    // flushed first so the two appear in order. The error_code overload keeps a failing check from
    // throwing.
    if (Source.IsArgument &&
        std::filesystem::is_regular_file(Source.Text, Error)) {
      Out.flush();
      Err << "tallix: '" << Source.Text
          << "' was evaluated as an expression; to evaluate the lines of "
             "the file, give -f "
          << Source.Text << '\n';
    }
  }
  // Flushing before the check below makes any write failure show in the stream's state.
  Out.flush();
  if (Calculator.Interrupted())
    Signals->StopWithSignal();
  // A failed write, such as to a closed pipe, gives status 2 in place of the calculator's status.
  if (!Out) {
    Err << "tallix: cannot write standard output\n";
    return ExitBadUsage;
  }
  return Calculator.ExitStatus();
}
