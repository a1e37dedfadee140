// The calculator's editor: a plain-text editor whose keys go to the
// window's handlers first, and the editor operations over it.
#pragma once

#include <QPlainTextEdit>

#include "core/editor_operations.h"

class QCompleter;
class Tform1;
class TPageCompleter;

class TMemo : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TMemo(Tform1 *Form, QWidget *Parent = nullptr);
  // Input is refused while a calculation runs.
  void SetLocked(bool Locked) { FLocked = Locked; }
  bool IsLocked() const { return FLocked; }
  // Completion of names while typing; Tab takes the chosen name.
  void SetCompleter(TPageCompleter *Value) { Completer = Value; }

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

  Tform1 *Form;
  TPageCompleter *Completer = nullptr;
  bool FLocked = false;
};

// The editor operations on a QPlainTextEdit. Positions are the document's
// (UTF-16 units, one per line break); without word wrap a line is a block.
// The caret line is the block of the caret, at whichever end of the
// selection it stands. The selection length is negative while the caret
// stands at the selection's start, so that an undo snapshot gives the
// caret back where it was, and with it the line that Enter evaluates.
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
