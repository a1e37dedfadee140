// Multi-level undo and redo for the editor, by whole snapshots.
//
// Before every editing key or command that may change the text, the whole
// text, the first visible line and the selection are copied into a ring of
// slots; undo and redo copy a slot back into the editor. A snapshot ends
// any undo or redo sequence.
//
// The editor shows slot UndoPos - UndoSteps + RedoSteps (modulo the
// capacity); UndoSteps is 0 while the editor's state is not in the ring.
#pragma once

#include <string>
#include <vector>

#include "core/editor_operations.h"

class TUndoRing {
public:
  bool Init(int Capacity);
  bool Done();
  bool Save(TEditorOperations &Editor);
  // One undo step when Undo is true, one redo step otherwise.
  bool Restore(TEditorOperations &Editor, bool Undo);

  int GetCapacity() const { return UndoCapacity; }
  int GetUndoPos() const { return UndoPos; }
  int GetUndoSteps() const { return UndoSteps; }
  int GetRedoSteps() const { return RedoSteps; }

private:
  struct TSlot {
    std::string Text;
    int FirstVisibleLine = 0;
    int SelStart = 0;
    int SelLength = 0;
    bool Written = false; // written since Init
  };
  int SlotIndex(int Position) const;
  bool Show(TEditorOperations &Editor, const TSlot &Slot);

  std::vector<TSlot> Slots;
  int UndoCapacity = 0;
  int UndoPos = 0;
  int UndoSteps = 0;
  int RedoSteps = 0;
};

// One undo or redo step that the user sees: Enter takes two equal
// snapshots, and a key that only took a snapshot leaves the text as it
// was, so steps that would give back the text already shown are passed
// over until one shows a different text or the ring has none left. The
// ring's own steps are unchanged. False when a step failed.
bool UndoRestoreChanged(TUndoRing &Ring, TEditorOperations &Editor, bool Undo);
