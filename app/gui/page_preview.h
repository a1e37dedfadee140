// The live preview of the caret's line: its value, or the error it would
// give, computed on a worker thread with a short time limit. A new request
// stops the one still running and drops its result; nothing is written to
// the page or the clipboard.
#pragma once

#include <QFutureWatcher>
#include <QLocale>
#include <QObject>
#include <QStringList>
#include <memory>

#include "core/page_script.h"

// A result text with the locale's decimal point and digit grouping, for
// showing only (it is never read back).
QString LocaliseNumber(const QString &Value, const QLocale &Locale);

class TPagePreview : public QObject {
  Q_OBJECT
public:
  explicit TPagePreview(QObject *Parent = nullptr);
  ~TPagePreview() override;

  void SetTimeoutMs(int Milliseconds) { TimeoutMs = Milliseconds; }
  void SetEnglish(bool On) { English = On; }
  // Unknown names are errors (TPageScope::SetStrictNames).
  void SetStrictNames(bool On) { StrictNames = On; }
  void SetLocale(const QLocale &Value) { Locale = Value; }

  // Starts the preview of line Index of Lines with Decimals decimals.
  void Request(const QStringList &Lines, int Index, int Decimals);
  // Stops the running request; its result is dropped.
  void Cancel();
  bool IsRunning() const;
  // The text of the last result delivered.
  QString Text() const { return LastText; }

signals:
  // The status-bar text of the newest request; empty for an empty line
  // or a note.
  void Ready(const QString &Text);

private:
  struct TJob;
  void Deliver(const TPreview &Preview);

  int TimeoutMs = 300;
  bool English = false;
  bool StrictNames = false;
  QLocale Locale;
  std::shared_ptr<TJob> Job;
  QFutureWatcher<TPreview> *Watcher = nullptr;
  QString LastText;
};
