/*
 * Builds a find dialog bound to one QPlainTextEdit and runs its searches. Open fills the text
 * field from the editor's selection. FindNext turns the whole-word, case and direction controls
 * into QTextDocument find flags and searches the editor. The find button's accepted signal calls
 * FindNext, and each search outcome goes out through Searched.
 */
#include "gui/find_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFindDialog::TFindDialog(QPlainTextEdit *Edit, QWidget *Parent)
    : QDialog(Parent), Edit(Edit) {
  setWindowTitle(tr("查找"));
  TextEdit = new QLineEdit(this);
  WholeWord = new QCheckBox(tr("全字匹配(&W)"), this);
  MatchCase = new QCheckBox(tr("区分大小写(&C)"), this);
  auto *Direction = new QGroupBox(tr("方向"), this);
  Up = new QRadioButton(tr("向上(&U)"), Direction);
  Down = new QRadioButton(tr("向下(&D)"), Direction);
  // Checking Down makes the first search run forward.
  Down->setChecked(true);
  auto *DirectionLayout = new QHBoxLayout(Direction);
  DirectionLayout->addWidget(Up);
  DirectionLayout->addWidget(Down);

  auto *Buttons = new QDialogButtonBox(Qt::Vertical, this);
  QPushButton *Next =
      Buttons->addButton(tr("查找下一个(&F)"), QDialogButtonBox::AcceptRole);
  Next->setDefault(true);
  Buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
  connect(Buttons, &QDialogButtonBox::accepted, this, [this] { FindNext(); });
  // Cancel only hides the dialog, so the text and options stay until it is opened again.
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  // The find button is enabled only while the field holds text; it starts disabled because the
  // field starts empty.
  connect(TextEdit, &QLineEdit::textChanged, Next,
          [Next](const QString &Text) { Next->setEnabled(!Text.isEmpty()); });

  auto *Row = new QHBoxLayout;
  auto *Label = new QLabel(tr("查找内容(&N):"), this);
  Label->setBuddy(TextEdit);
  Row->addWidget(Label);
  Row->addWidget(TextEdit);
  auto *Options = new QHBoxLayout;
  auto *Boxes = new QVBoxLayout;
  Boxes->addWidget(WholeWord);
  Boxes->addWidget(MatchCase);
  Options->addLayout(Boxes);
  Options->addWidget(Direction);
  auto *Left = new QVBoxLayout;
  Left->addLayout(Row);
  Left->addLayout(Options);
  auto *Main = new QHBoxLayout(this);
  Main->addLayout(Left);
  Main->addWidget(Buttons);
  Next->setEnabled(false);
}

void TFindDialog::Open() {
  const QString Selected = Edit->textCursor().selectedText();
  // A selection over several lines holds U+2029 between them, which a one-line field cannot search
  // for, so it is ignored and the field keeps its previous text.
  if (!Selected.isEmpty() && !Selected.contains(QChar::ParagraphSeparator))
    TextEdit->setText(Selected);
  show();
  raise();
  activateWindow();
  TextEdit->selectAll();
  TextEdit->setFocus();
}

bool TFindDialog::HasText() const {
  return !TextEdit->text().isEmpty();
}

bool TFindDialog::FindNext() {
  const QString Text = TextEdit->text();
  if (Text.isEmpty())
    return false;
  QTextDocument::FindFlags Flags;
  if (WholeWord->isChecked())
    Flags |= QTextDocument::FindWholeWords;
  if (MatchCase->isChecked())
    Flags |= QTextDocument::FindCaseSensitively;
  if (Up->isChecked())
    Flags |= QTextDocument::FindBackward;
  // A match becomes the editor's selection, so the next call starts past it.
  if (Edit->find(Text, Flags)) {
    emit Searched(Text, true, false);
    return true;
  }
  // Once round from the other end; nothing found leaves the caret alone.
  const QTextCursor Before = Edit->textCursor();
  // Upward searches restart from the end and downward ones from the start; e.g. searching down
  // from the last line, with the only match on the first line, finds it here and reports Wrapped.
  Edit->moveCursor(Up->isChecked() ? QTextCursor::End : QTextCursor::Start);
  if (Edit->find(Text, Flags)) {
    emit Searched(Text, true, true);
    return true;
  }
  Edit->setTextCursor(Before);
  emit Searched(Text, false, false);
  return false;
}
