#include "gui/page_preview.h"

#include <QtConcurrent/QtConcurrentRun>
#include <mutex>

// What the worker and the interface thread share about one request: the
// compiler running now, so that a newer request can stop it.
struct TPagePreview::TJob {
  std::mutex Lock;
  TCompile *Running = nullptr;
  bool Cancelled = false;

  void Stop() {
    const std::lock_guard<std::mutex> Guard(Lock);
    Cancelled = true;
    if (Running)
      Running->RequestStop();
  }
};

QString LocaliseNumber(const QString &Value, const QLocale &Locale) {
  // -DIGITS[.DIGITS][E...]: the digits before the point are grouped.
  const bool Negative = Value.startsWith(u'-');
  const QString Unsigned = Negative ? Value.mid(1) : Value;
  qsizetype End = 0;
  while (End < Unsigned.size() && Unsigned[End].isDigit())
    ++End;
  if (End == 0 || End > 18)
    return Value; // not a result, or too long to group as an integer
  bool Ok = false;
  const qlonglong Integer = Unsigned.left(End).toLongLong(&Ok);
  if (!Ok)
    return Value;
  QString Out = Locale.toString(Integer);
  QString Rest = Unsigned.mid(End);
  if (Rest.startsWith(u'.') || Rest.startsWith(u','))
    Rest.replace(0, 1, Locale.decimalPoint());
  Out += Rest;
  return Negative ? Locale.negativeSign() + Out : Out;
}

TPagePreview::TPagePreview(QObject *Parent) : QObject(Parent) {}

TPagePreview::~TPagePreview() {
  Cancel();
}

void TPagePreview::Cancel() {
  if (Job)
    Job->Stop();
  Job.reset();
  if (Watcher) {
    Watcher->disconnect(this);
    Watcher->deleteLater();
    Watcher = nullptr;
  }
}

bool TPagePreview::IsRunning() const {
  return Watcher && Watcher->isRunning();
}

void TPagePreview::Request(const QStringList &Lines, int Index, int Decimals) {
  Cancel();
  // The scope is built here, from a copy of the page; the worker owns it.
  TPageScope Scope;
  Scope.SetStrictNames(StrictNames);
  for (int i = 0; i < Index && i < Lines.size(); ++i)
    Scope.AddLine(Lines[i].toStdString());
  const std::string Line =
      Index >= 0 && Index < Lines.size() ? Lines[Index].toStdString() : "";
  auto Current = std::make_shared<TJob>();
  Job = Current;
  const int Limit = TimeoutMs;
  const bool InEnglish = English;
  const TRunner Runner = [Current, Limit](TCompile &Compiler) {
    {
      const std::lock_guard<std::mutex> Guard(Current->Lock);
      if (Current->Cancelled)
        return TRunResult{0, TRunFault::Stopped};
      Current->Running = &Compiler;
    }
    const TRunResult Result = Compiler.RunChecked(Limit);
    const std::lock_guard<std::mutex> Guard(Current->Lock);
    Current->Running = nullptr;
    return Result;
  };
  Watcher = new QFutureWatcher<TPreview>(this);
  QFutureWatcher<TPreview> *Mine = Watcher;
  connect(Mine, &QFutureWatcherBase::finished, this, [this, Mine] {
    if (Mine != Watcher)
      return; // a newer request has come
    const TPreview Preview = Mine->result();
    Watcher = nullptr;
    Job.reset();
    Mine->deleteLater();
    Deliver(Preview);
  });
  // Between the steps of expanding definitions, which runs nothing: a
  // cancelled request ends there too.
  const TStopCheck Stop = [Current] {
    const std::lock_guard<std::mutex> Guard(Current->Lock);
    return Current->Cancelled;
  };
  Watcher->setFuture(
      QtConcurrent::run([Scope = std::move(Scope), Line, Decimals, InEnglish,
                         Limit, Runner, Stop] {
        return PreviewPageLine(Scope, Line, Decimals, InEnglish, Limit, Runner,
                               Stop);
      }));
}

void TPagePreview::Deliver(const TPreview &Preview) {
  // "= VALUE..." or "NAME = VALUE...": the value in the locale's form.
  QString Text = QString::fromStdString(Preview.Text);
  const QString Value = QString::fromStdString(Preview.Value);
  const qsizetype At = Text.indexOf(QStringLiteral("= ") + Value);
  if (!Value.isEmpty() && At >= 0)
    Text.replace(At + 2, Value.size(), LocaliseNumber(Value, Locale));
  LastText = Text;
  emit Ready(Text);
}
