/*
 * Builds the completion list from the built-in names marked for completion and the names the page
 * defines above the caret, and drives a popup QCompleter over a QPlainTextEdit. Update finds the
 * word before the caret, rebuilds the model from the lines above the caret's block, sets the
 * prefix and shows the popup at the caret. Choosing an entry runs InsertCompletion, which replaces
 * that word with the entry's insert text. Each entry carries three texts: the bare name matched
 * against the prefix, the shown form with operands or parameters, and the insert text, which for a
 * function stops at its opening parenthesis.
 */
#include "gui/page_completer.h"

#include <QAbstractItemView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace {

bool IsNameStart(QChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool IsWordChar(QChar c) {
  return IsNameStart(c) || (c >= u'0' && c <= u'9');
}

QStandardItem *Entry(const QString &Name, const QString &Shown,
                     const QString &Insert, bool FromPage) {
  auto *Item = new QStandardItem(Shown);
  Item->setData(Name, CompletionNameRole);
  Item->setData(Insert, CompletionInsertRole);
  Item->setData(FromPage, CompletionFromPageRole);
  Item->setEditable(false);
  return Item;
}

} // namespace

TPageCompletionModel::TPageCompletionModel(QObject *Parent)
    : QStandardItemModel(Parent) {
  SetPageNames({});
}

void TPageCompletionModel::SetPageNames(
    const std::vector<TDefinedName> &Names) {
  struct TRow {
    QString Name, Shown, Insert;
    bool FromPage;
  };
  std::vector<TRow> Rows;
  for (const TBuiltinName &Builtin : BuiltinNames()) {
    if (!Builtin.Completed)
      continue;
    const QString Name = QString::fromLatin1(Builtin.Name);
    const QString Operand = QString::fromLatin1(Builtin.Operand);
    // A built-in with operands is inserted only up to "(", so the caret waits for the arguments;
    // one without operands is inserted whole.
    Rows.push_back(
        {Name, Name + Operand, Operand.isEmpty() ? Name : Name + u'(', false});
  }
  for (const TDefinedName &Defined : Names) {
    const QString Name = QString::fromStdString(Defined.Name);
    if (!Defined.IsFunction) {
      Rows.push_back({Name, Name, Name, true});
      continue;
    }
    QStringList Parameters;
    for (const std::string &Parameter : Defined.Parameters)
      Parameters << QString::fromStdString(Parameter);
    Rows.push_back({Name,
                    Name + u'(' + Parameters.join(QStringLiteral(", ")) + u')',
                    Name + u'(', true});
  }
  // QCompleter finds prefixes fastest in a list sorted as it compares.
  std::stable_sort(Rows.begin(), Rows.end(), [](const TRow &A, const TRow &B) {
    // Being stable, the sort keeps rows whose names differ only in case in their listed order:
    // built-ins first, then page names in page order.
    return A.Name.compare(B.Name, Qt::CaseInsensitive) < 0;
  });
  // The old rows are cleared only once the new ones are built; the model owns each appended item.
  clear();
  for (const TRow &Row : Rows)
    appendRow(Entry(Row.Name, Row.Shown, Row.Insert, Row.FromPage));
}

QStringList TPageCompletionModel::DisplayTexts() const {
  QStringList Texts;
  for (int Row = 0; Row < rowCount(); ++Row)
    Texts << index(Row, 0).data(Qt::DisplayRole).toString();
  return Texts;
}

TCompletionWord WordBeforeCaret(const QString &Line, int Column) {
  // Clamping keeps a caret column past the line's end, or a negative one, from indexing out of
  // range.
  Column = std::clamp(Column, 0, int(Line.size()));
  int Start = Column;
  // For "x+sin" at Column 5, Start walks back to 2, giving {2, "sin"}; for "2e" at Column 2, Start
  // reaches 0, a digit, giving {2, ""}.
  while (Start > 0 && IsWordChar(Line[Start - 1]))
    --Start;
  // A run that starts with a digit is a number ("2e", "1E5"): no name.
  if (Start < Column && !IsNameStart(Line[Start]))
    return {Column, {}};
  return {Start, Line.mid(Start, Column - Start)};
}

std::vector<TDefinedName> PageNamesAbove(const QTextDocument &Document,
                                         int BlockNumber) {
  TPageScope Scope;
  // Only blocks above BlockNumber feed the scope, so names defined on the caret's line or below
  // are not offered.
  for (QTextBlock Block = Document.begin();
       Block.isValid() && Block.blockNumber() < BlockNumber;
       Block = Block.next())
    Scope.AddLine(Block.text().toStdString());
  return Scope.DefinedNames();
}

TPageCompleter::TPageCompleter(QPlainTextEdit *Editor)
    : QCompleter(Editor), Editor(Editor),
      FModel(new TPageCompletionModel(this)) {
  setModel(FModel);
  setWidget(Editor);
  setCompletionMode(QCompleter::PopupCompletion);
  setCaseSensitivity(Qt::CaseInsensitive);
  // This matches the case-insensitive sort in SetPageNames; QCompleter's lookup relies on that
  // order.
  setModelSorting(QCompleter::CaseInsensitivelySortedModel);
  setCompletionRole(CompletionNameRole);
  connect(this, qOverload<const QModelIndex &>(&QCompleter::activated), this,
          &TPageCompleter::InsertCompletion);
}

bool TPageCompleter::Update(int MinimumPrefix) {
  const QTextCursor Cursor = Editor->textCursor();
  const QTextBlock Block = Cursor.block();
  const TCompletionWord Word =
      WordBeforeCaret(Block.text(), Cursor.positionInBlock());
  // The max with 1 means an empty prefix never shows the popup, even when MinimumPrefix is 0.
  if (Word.Prefix.size() < std::max(MinimumPrefix, 1)) {
    popup()->hide();
    return false;
  }
  FModel->SetPageNames(
      PageNamesAbove(*Editor->document(), Block.blockNumber()));
  setCompletionPrefix(Word.Prefix);
  if (completionCount() == 0) {
    popup()->hide();
    return false;
  }
  // Selecting the first row lets Enter or Tab take it at once.
  popup()->setCurrentIndex(completionModel()->index(0, 0));
  QRect Rect = Editor->cursorRect();
  Rect.setWidth(popup()->sizeHintForColumn(0) +
                popup()->verticalScrollBar()->sizeHint().width());
  complete(Rect);
  return true;
}

void TPageCompleter::InsertCompletion(const QModelIndex &Index) {
  const QString Insert = Index.data(CompletionInsertRole).toString();
  // An entry without insert text changes nothing and does not call BeforeInsert.
  if (Insert.isEmpty())
    return;
  if (BeforeInsert)
    BeforeInsert();
  QTextCursor Cursor = Editor->textCursor();
  const TCompletionWord Word =
      WordBeforeCaret(Cursor.block().text(), Cursor.positionInBlock());
  // KeepAnchor selects from the caret back to the word's start, so insertText replaces the typed
  // prefix; with an empty prefix it only inserts.
  Cursor.setPosition(Cursor.block().position() + Word.Start,
                     QTextCursor::KeepAnchor);
  Cursor.insertText(Insert);
  Editor->setTextCursor(Cursor);
}
