// Completion of names in the editor: the built-in functions with their
// operands ("Hypot(a, b)") and the names the page defines above the caret.
#pragma once

#include <QCompleter>
#include <QStandardItemModel>
#include <functional>
#include <vector>

#include "core/page_script.h"

class QPlainTextEdit;
class QTextDocument;

// Data roles of the completion model besides DisplayRole, the text shown.
inline constexpr int CompletionNameRole = Qt::UserRole + 1;     // matched
inline constexpr int CompletionInsertRole = Qt::UserRole + 2;   // typed
inline constexpr int CompletionFromPageRole = Qt::UserRole + 3; // bool

class TPageCompletionModel : public QStandardItemModel {
  Q_OBJECT
public:
  explicit TPageCompletionModel(QObject *Parent = nullptr);
  // The built-in names followed by Names, sorted without regard to case;
  // a page name hides nothing (built-in names cannot be defined).
  void SetPageNames(const std::vector<TDefinedName> &Names);
  // The shown texts in order, for a look at the list.
  QStringList DisplayTexts() const;
};

// The word that ends at Column of Line: where it starts and what of it
// has been typed. Empty Prefix when the caret follows no name (or a
// number such as "2e").
struct TCompletionWord {
  int Start = 0;
  QString Prefix;
};
TCompletionWord WordBeforeCaret(const QString &Line, int Column);

// The names defined by the lines above block BlockNumber.
std::vector<TDefinedName> PageNamesAbove(const QTextDocument &Document,
                                         int BlockNumber);

// A completer for a plain-text editor. The editor calls Update after a
// typed character and passes Enter, Tab and Escape to the popup while it
// is shown; choosing an entry replaces the word before the caret.
class TPageCompleter : public QCompleter {
  Q_OBJECT
public:
  explicit TPageCompleter(QPlainTextEdit *Editor);
  TPageCompletionModel *Model() const { return FModel; }
  // Takes the names above the caret, matches the word before it and
  // shows the popup when something matches a prefix of at least
  // MinimumPrefix characters; hides it otherwise. True when shown.
  bool Update(int MinimumPrefix = 2);
  // Replaces the word before the caret by the entry's text to type.
  void InsertCompletion(const QModelIndex &Index);

  // Called before a completion changes the text (the window's undo
  // snapshot); may be empty.
  std::function<void()> BeforeInsert;

private:
  QPlainTextEdit *Editor;
  TPageCompletionModel *FModel;
};
