/*
 * TMemo is a QPlainTextEdit that turns the window's command keys into signals and offers each
 * typed or committed character through KeyTyped before inserting it. TQtEditor reads and edits
 * that editor's text by line, selection and scroll position. The character passed to KeyTyped is
 * read again after the emit, so a receiver that changes or nulls it changes or drops what is
 * inserted. While FLocked is set, keys, input-method text, mouse presses, the context menu and
 * drops are swallowed.
 */
#include "gui/memo.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

#include "gui/page_completer.h"

namespace {

QString FromUtf8(const std::string &Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

bool IsEnter(int Key) {
  return Key == Qt::Key_Return || Key == Qt::Key_Enter;
}

// A locked editor swallows these keys without emitting InputRefused, so pressing Shift or Ctrl
// alone does not count as an attempt to type.
bool IsModifier(int Key) {
  switch (Key) {
  case Qt::Key_Shift:
  case Qt::Key_Control:
  case Qt::Key_Alt:
  case Qt::Key_AltGr:
  case Qt::Key_Meta:
  case Qt::Key_Super_L:
  case Qt::Key_Super_R:
  case Qt::Key_CapsLock:
  case Qt::Key_NumLock:
    return true;
  default:
    return false;
  }
}

} // namespace

TMemo::TMemo(QWidget *Parent) : QPlainTextEdit(Parent) {}

bool TMemo::Completing() const {
  return Completer != nullptr && Completer->popup()->isVisible();
}

bool TMemo::RunShortcut(QKeyEvent *Event) {
  const QKeyCombination Combination = Event->keyCombination();
  const Qt::KeyboardModifiers Modifiers =
      Combination.keyboardModifiers() & ~Qt::KeypadModifier;
  const int Key = Combination.key();
  if (Modifiers == Qt::NoModifier && Key == Qt::Key_F3) {
    emit FindNextRequested();
    return true;
  }
  // This is tested first because the plain-Ctrl check below would reject it.
  if (Modifiers == (Qt::ControlModifier | Qt::ShiftModifier) &&
      Key == Qt::Key_Z) {
    emit RedoRequested();
    return true;
  }
  if (Modifiers != Qt::ControlModifier)
    return false;
  switch (Key) {
  case Qt::Key_Z:
    emit UndoRequested();
    return true;
  case Qt::Key_X:
    emit CutRequested();
    return true;
  case Qt::Key_C:
    emit CopyRequested();
    return true;
  case Qt::Key_V:
    emit PasteRequested();
    return true;
  case Qt::Key_D:
    emit ClearRequested();
    return true;
  case Qt::Key_F:
    emit FindRequested();
    return true;
  default:
    return false;
  }
}

bool TMemo::event(QEvent *Event) {
  // The window's commands take these keys before any shortcut does, and
  // the editor's own undo and redo never see them.
  if (Event->type() == QEvent::ShortcutOverride) {
    auto *Key = static_cast<QKeyEvent *>(Event);
    const auto Modifiers = Key->modifiers() & ~Qt::KeypadModifier;
    // Ctrl+Y is claimed too, though RunShortcut has no case for it; keyPressEvent then drops it,
    // so neither a shortcut nor the editor's redo acts on it.
    const bool Ours =
        (Modifiers == Qt::NoModifier && Key->key() == Qt::Key_F3) ||
        ((Modifiers == Qt::ControlModifier ||
          Modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) &&
         (Key->key() == Qt::Key_Z || Key->key() == Qt::Key_X ||
          Key->key() == Qt::Key_C || Key->key() == Qt::Key_V ||
          Key->key() == Qt::Key_D || Key->key() == Qt::Key_F ||
          Key->key() == Qt::Key_Y));
    if (Ours) {
      // Accepting the override makes Qt deliver the key as a key press to keyPressEvent instead of
      // firing a shortcut.
      Event->accept();
      return true;
    }
  }
  return QPlainTextEdit::event(Event);
}

void TMemo::keyPressEvent(QKeyEvent *Event) {
  if (FLocked) {
    if (!IsModifier(Event->key()))
      emit InputRefused();
    Event->accept();
    return;
  }
  // While the completion list is shown, Tab (and Shift+Tab) and Escape
  // are the list's: the completer takes a key the editor ignores. Enter
  // stays the evaluation, as without the list.
  if (Completing()) {
    switch (Event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
      Event->ignore();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Hiding the list makes Completing() false for the rest of this press.
      Completer->popup()->hide();
      break;
    default:
      break;
    }
  }
  if (RunShortcut(Event))
    return;
  const auto Modifiers = Event->modifiers() & ~Qt::KeypadModifier;
  if (Modifiers == Qt::ControlModifier && Event->key() == Qt::Key_Y)
    return; // the editor's own redo is not used
  emit KeyDown(Event->key());
  if (IsEnter(Event->key())) {
    // Enter is offered as a carriage return; a receiver that changes or clears it takes over the
    // key, and no line break is inserted.
    QChar Key = QChar(13);
    emit KeyTyped(Key);
    if (Key != QChar(13))
      return;
    // The editor inserts the line break at the caret, wherever the
    // evaluation left it.
    QKeyEvent Plain(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                    QStringLiteral("\r"));
    // An unmodified Return is sent, so Shift+Enter or keypad Enter inserts the same line break as
    // Enter.
    QPlainTextEdit::keyPressEvent(&Plain);
    emit EnterDone();
    return;
  }
  const QString Text = Event->text();
  // Only a single printable character goes through KeyTyped; e.g. if a receiver turns 'a' into
  // 'A', a copy of the event carrying 'A' is inserted.
  if (Text.size() == 1 && Text[0].isPrint()) {
    QChar Key = Text[0];
    emit KeyTyped(Key);
    if (Key.isNull())
      return;
    if (Key != Text[0]) {
      QKeyEvent Translated(QEvent::KeyPress, Event->key(), Event->modifiers(),
                           QString(Key), Event->isAutoRepeat());
      QPlainTextEdit::keyPressEvent(&Translated);
    } else {
      QPlainTextEdit::keyPressEvent(Event);
    }
    // Update runs after every inserted character, even while no list is shown.
    if (Completer)
      Completer->Update();
    return;
  }
  QPlainTextEdit::keyPressEvent(Event);
  // A deleted character or a moved caret changes the word being
  // completed.
  if (Completing())
    Completer->Update();
}

void TMemo::inputMethodEvent(QInputMethodEvent *Event) {
  if (FLocked) {
    // Only committed text counts as an attempt to type; preedit updates are swallowed silently.
    if (!Event->commitString().isEmpty())
      emit InputRefused();
    Event->accept();
    return;
  }
  const QString Commit = Event->commitString();
  if (Commit.isEmpty()) {
    QPlainTextEdit::inputMethodEvent(Event);
    return;
  }
  QString Translated;
  // Characters a receiver nulls are dropped; e.g. committing "ab" with 'b' nulled inserts only
  // "a".
  for (QChar c : Commit) {
    emit KeyTyped(c);
    if (!c.isNull())
      Translated += c;
  }
  // The copy keeps the preedit, its attributes and the replacement range; only the committed text
  // differs.
  QInputMethodEvent Copy(Event->preeditString(), Event->attributes());
  Copy.setCommitString(Translated, Event->replacementStart(),
                       Event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&Copy);
}

void TMemo::contextMenuEvent(QContextMenuEvent *Event) {
  // The editor's own context menu never appears; receivers of MenuRequested show one.
  if (!FLocked)
    emit MenuRequested(Event->globalPos());
  Event->accept();
}

void TMemo::mousePressEvent(QMouseEvent *Event) {
  if (FLocked)
    Event->accept();
  else
    QPlainTextEdit::mousePressEvent(Event);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent *Event) {
  if (FLocked)
    Event->accept();
  else
    QPlainTextEdit::mouseDoubleClickEvent(Event);
}

void TMemo::dropEvent(QDropEvent *Event) {
  if (FLocked) {
    Event->ignore();
    return;
  }
  QPlainTextEdit::dropEvent(Event);
}

// --- editor operations -----------------------------------------------------

int TQtEditor::CaretLine() const {
  const QTextCursor Cursor = Edit->textCursor();
  // The line is the one holding the selection's end, whichever way the selection was made; block
  // numbers count from 0.
  return Edit->document()->findBlock(Cursor.selectionEnd()).blockNumber();
}

std::string TQtEditor::GetLine(int Index) const {
  const QTextBlock Block = Edit->document()->findBlockByNumber(Index);
  // An index outside the document reads as an empty line.
  return Block.isValid() ? Block.text().toStdString() : std::string();
}

void TQtEditor::SetLine(int Index, const std::string &Text) {
  const QTextBlock Block = Edit->document()->findBlockByNumber(Index);
  if (!Block.isValid())
    return;
  QTextCursor Cursor(Block);
  // Selecting to the end of the block makes insertText replace the whole line; the caret is left
  // after the new text.
  Cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  Cursor.insertText(FromUtf8(Text));
  Edit->setTextCursor(Cursor);
}

void TQtEditor::InsertLineAfter(int Index, const std::string &Text) {
  const QTextBlock Block = Edit->document()->findBlockByNumber(Index);
  if (!Block.isValid())
    return;
  QTextCursor Cursor(Block);
  Cursor.movePosition(QTextCursor::EndOfBlock);
  Cursor.insertBlock();
  Cursor.insertText(FromUtf8(Text));
  Edit->setTextCursor(Cursor);
}

void TQtEditor::AppendLine(const std::string &Text) {
  QTextDocument *Document = Edit->document();
  const QTextBlock Last = Document->lastBlock();
  QTextCursor Cursor(Last);
  Cursor.movePosition(QTextCursor::EndOfBlock);
  // An empty last line is filled rather than followed, unless it is the only line; e.g. text "a\n"
  // with AppendLine("b") gives "a\nb", but an empty document gives "\nb".
  if (!Last.text().isEmpty() || Document->blockCount() == 1)
    Cursor.insertBlock();
  Cursor.insertText(FromUtf8(Text));
  Edit->setTextCursor(Cursor);
}

std::string TQtEditor::GetText() const {
  // toPlainText() would turn no-break spaces into spaces and line
  // separators into line breaks; only the blocks' own separators are
  // line breaks here.
  QString Text = Edit->document()->toRawText();
  Text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return Text.toStdString();
}

void TQtEditor::SetText(const std::string &Text) {
  Edit->setPlainText(FromUtf8(Text));
}

int TQtEditor::GetSelStart() const {
  return Edit->textCursor().selectionStart();
}

void TQtEditor::SetSelStart(int Position) {
  QTextCursor Cursor = Edit->textCursor();
  Cursor.movePosition(QTextCursor::End);
  // Moving to End first makes its position the text length, the clamp bound; e.g. in a
  // 10-character text, 15 becomes 10 and -3 becomes 0.
  Cursor.setPosition(std::clamp(Position, 0, Cursor.position()));
  Edit->setTextCursor(Cursor);
}

int TQtEditor::GetSelLength() const {
  const QTextCursor Cursor = Edit->textCursor();
  const int Length = Cursor.selectionEnd() - Cursor.selectionStart();
  // Negative when the caret sits before the anchor, i.e. the selection runs backwards.
  return Cursor.position() < Cursor.anchor() ? -Length : Length;
}

void TQtEditor::SetSelLength(int Length) {
  QTextCursor Cursor = Edit->textCursor();
  const int Start = Cursor.selectionStart();
  Cursor.movePosition(QTextCursor::End);
  const int End = Cursor.position();
  // The size of Length is measured forward from Start and clamped to the text end; e.g. with Start
  // 8 in a 10-character text, 5 selects 8 to 10 with the caret at 10, and -5 the same span with
  // the caret at 8.
  const int Other = std::clamp(Start + std::abs(Length), Start, End);
  if (Length >= 0) {
    Cursor.setPosition(Start);
    Cursor.setPosition(Other, QTextCursor::KeepAnchor);
  } else {
    Cursor.setPosition(Other);
    Cursor.setPosition(Start, QTextCursor::KeepAnchor);
  }
  Edit->setTextCursor(Cursor);
}

int TQtEditor::GetFirstVisibleLine() const {
  return Edit->verticalScrollBar()->value();
}

void TQtEditor::ScrollLines(int Count) {
  QScrollBar *Bar = Edit->verticalScrollBar();
  // setValue clamps to the bar's range, so scrolling past either end stops there.
  Bar->setValue(Bar->value() + Count);
}

void TQtEditor::SuspendPaint() {
  // Until ResumePaint the widget repaints nothing, so a batch of edits appears as one change.
  Edit->setUpdatesEnabled(false);
}

void TQtEditor::ResumePaint() {
  Edit->setUpdatesEnabled(true);
}
