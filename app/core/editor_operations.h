// The editor operations that the line evaluation and the undo ring are
// built on. Lines are numbered from 0; texts are UTF-8; positions and
// lengths are in the editor's own character units.
#pragma once

#include <string>

class TEditorOperations {
public:
  virtual ~TEditorOperations() = default;

  // The line that holds the caret (the end of the selection).
  virtual int CaretLine() const = 0;
  // The text of line i; empty for a line past the end.
  virtual std::string GetLine(int Index) const = 0;
  // Replaces the text of line i; the caret moves to the end of it.
  virtual void SetLine(int Index, const std::string &Text) = 0;
  // A new line i+1 holding Text; the caret moves to its end.
  virtual void InsertLineAfter(int Index, const std::string &Text) = 0;
  // A new last line holding Text (an empty last line is reused); the
  // caret moves to its end.
  virtual void AppendLine(const std::string &Text) = 0;

  virtual std::string GetText() const = 0;
  virtual void SetText(const std::string &Text) = 0;
  virtual int GetSelStart() const = 0;
  virtual void SetSelStart(int Position) = 0; // also empties the selection
  virtual int GetSelLength() const = 0;
  virtual void SetSelLength(int Length) = 0;
  virtual int GetFirstVisibleLine() const = 0;
  virtual void ScrollLines(int Count) = 0;
  virtual void SuspendPaint() = 0;
  virtual void ResumePaint() = 0;
};
