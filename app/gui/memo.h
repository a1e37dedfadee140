// The calculator's editor: a plain-text editor that tells the window about
// its keys and commands through signals before it acts on them, and the
// editor operations over it.
#pragma once

#include <QPlainTextEdit>

#include "core/editor_operations.h"

class QCompleter;
class TPageCompleter;

class TMemo : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TMemo(QWidget *Parent = nullptr);
  // Input is refused while a calculation runs.
  void SetLocked(bool Locked) { FLocked = Locked; }
  bool IsLocked() const { return FLocked; }
  // Completion of names while typing; Tab takes the chosen name.
  void SetCompleter(TPageCompleter *Value) { Completer = Value; }

signals:
  // The window's commands on their keys (Ctrl+Z, Ctrl+Shift+Z, Ctrl+X,
  // Ctrl+C, Ctrl+V, Ctrl+D, Ctrl+F, F3); the editor does nothing else with
  // them.
  void UndoRequested();
  void RedoRequested();
  void CutRequested();
  void CopyRequested();
  void PasteRequested();
  void ClearRequested();
  void FindRequested();
  void FindNextRequested();
  void MenuRequested(const QPoint &GlobalPosition);
  // An editing key, before the editor acts on it.
  void KeyDown(int Key);
  // A typed character (13 for Enter) before it is inserted: a receiver
  // may replace it, and the null character drops it. Connect it directly.
  void KeyTyped(QChar &Key);
  // Enter has inserted its line break.
  void EnterDone();
  // A key or typed text was refused while locked.
  void InputRefused();

protected:
  bool event(QEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void inputMethodEvent(QInputMethodEvent *Event) override;
  void contextMenuEvent(QContextMenuEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void dropEvent(QDropEvent *Event) override;

private:
  // Runs the window's command for one of its shortcuts; false when Event
  // is not one.
  bool RunShortcut(QKeyEvent *Event);

  // Whether the completion list is shown.
  bool Completing() const;

  TPageCompleter *Completer = nullptr;
  bool FLocked = false;
};

// The editor operations on a QPlainTextEdit. Positions are the document's
// (UTF-16 units, one per line break); without word wrap a line is a block.
// The caret line is the block of the selection's end, the later of its
// two positions, whichever way the selection was made; without a
// selection it is the caret's block. The selection length is negative
// while the caret stands at the selection's start, so that an undo
// snapshot gives the caret back where it was.
class TQtEditor : public TEditorOperations {
public:
  explicit TQtEditor(QPlainTextEdit *Edit) : Edit(Edit) {}

  int CaretLine() const override;
  std::string GetLine(int Index) const override;
  void SetLine(int Index, const std::string &Text) override;
  void InsertLineAfter(int Index, const std::string &Text) override;
  void AppendLine(const std::string &Text) override;
  std::string GetText() const override;
  void SetText(const std::string &Text) override;
  int GetSelStart() const override;
  void SetSelStart(int Position) override;
  int GetSelLength() const override;
  void SetSelLength(int Length) override;
  int GetFirstVisibleLine() const override;
  void ScrollLines(int Count) override;
  void SuspendPaint() override;
  void ResumePaint() override;

private:
  QPlainTextEdit *Edit;
};
