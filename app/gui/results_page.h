// The window's saved page: loaded at show, saved while the window is open
// (a few seconds after a change, on Ctrl+S) and at close, held under a
// lock file (".计算结果.txt.lock" beside it) while the window is open so
// that a second window on the same page knows. The second window works
// on a copy of the page: while the first one is open its text goes into a
// file beside the page, the same one at each save. Once the first has closed,
// the page is the second one's like any other: written over when it still holds
// what the second window loaded, else its text goes beside it.
#pragma once

#include <QCoreApplication>
#include <QLockFile>
#include <QString>
#include <memory>
#include <string>

#include "core/page_file.h"

// Why a file could not be read, for the status bar.
QString FileFaultText(TFileRead::TState State, int Error);

class TResultsPage {
  Q_DECLARE_TR_FUNCTIONS(TResultsPage)
public:
  explicit TResultsPage(const QString &File);

  // At show: takes the lock, cleans up after an interrupted save, reads
  // the page and, when Create is set and there is none, creates it empty.
  // Returns what the status bar should say (empty when all is well).
  QString Open(bool Create);
  bool HasText() const;
  // The page's text (line breaks LF).
  const std::string &GetText() const { return Page.GetText(); }
  // Whether another window had the page when this one opened it.
  bool IsShared() const { return Shared; }

  struct TCloseReport {
    QString Text;         // empty: nothing to say
    bool Failure = false; // the text could not be saved anywhere
  };
  // Saves Text when Save is set, at close and whenever the window saves
  // meanwhile. The page stays open (and locked) until Close, so that
  // saving can be tried again after a failure.
  TCloseReport Save(std::string_view Text, bool Save);
  // Writes Text into File (a file the user chose) instead of the page.
  TCloseReport SaveAs(const QString &File, std::string_view Text);
  // Releases the lock: the window is done with the page.
  void Close();

private:
  QString Name() const;
  QString Shown(const std::filesystem::path &Path) const;

  QString File;
  TPageFile Page;
  std::unique_ptr<QLockFile> Lock;
  bool Shared = false;
};
