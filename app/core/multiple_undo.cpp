/*
 * Keeps editor snapshots in a fixed ring. Save writes the slot at UndoPos and moves UndoPos on,
 * wrapping to 0. Restore steps back or forward through the written slots and copies one into the
 * editor through Show. UndoSteps and RedoSteps count the steps taken since the last Save, which
 * resets both. Init must come first, since every call fails while the capacity is 0.
 */
#include "core/multiple_undo.h"

bool TUndoRing::Init(int Capacity) {
  try {
    if (Capacity < 1)
      return false;
    Slots.assign(static_cast<size_t>(Capacity), TSlot{});
    UndoCapacity = Capacity;
    UndoPos = UndoSteps = RedoSteps = 0;
    return true;
  } catch (...) {
    return false;
  }
}

bool TUndoRing::Done() {
  Slots.clear();
  Slots.shrink_to_fit();
  UndoCapacity = UndoPos = UndoSteps = RedoSteps = 0;
  return true;
}

int TUndoRing::SlotIndex(int Position) const {
  // A negative position wraps too: with capacity 5, -1 % 5 is -1, so the slot is 4.
  const int Index = Position % UndoCapacity;
  return Index < 0 ? Index + UndoCapacity : Index;
}

bool TUndoRing::Save(TEditorOperations &Editor) {
  try {
    if (UndoCapacity == 0)
      return false;
    TSlot Slot;
    Slot.Text = Editor.GetText();
    Slot.FirstVisibleLine = Editor.GetFirstVisibleLine();
    Slot.SelStart = Editor.GetSelStart();
    Slot.SelLength = Editor.GetSelLength();
    Slot.Written = true;
    Slots[static_cast<size_t>(UndoPos)] = std::move(Slot);
  } catch (...) {
    return false;
  }
  // The counters move only once the slot is written, so a failed copy leaves the ring unchanged.
  UndoPos = UndoPos == UndoCapacity - 1 ? 0 : UndoPos + 1;
  UndoSteps = 0;
  RedoSteps = 0;
  return true;
}

bool TUndoRing::Restore(TEditorOperations &Editor, bool Undo) {
  try {
    if (UndoCapacity == 0)
      return false;
    if (Undo) {
      // The first undo saves the current state so that redo can return to it. For example, with
      // capacity 5 and UndoPos 3, the save fills slot 3, then slot 2 is shown with UndoSteps 2.
      if (UndoSteps == 0) {
        if (!Save(Editor))
          return false;
        UndoSteps = 1;
      }
      if (UndoSteps == UndoCapacity ||
          !Slots[static_cast<size_t>(SlotIndex(UndoPos - UndoSteps - 1))]
               .Written)
        return true; // no older snapshot
      ++UndoSteps;
      return Show(Editor,
                  Slots[static_cast<size_t>(SlotIndex(UndoPos - UndoSteps))]);
    }
    if (UndoSteps == 0)
      return true; // nothing undone since the last snapshot
    // Every undone step has been redone, so the counters go back to the newest slot, as they stood
    // right after the first undo's save.
    if (UndoSteps - 1 == RedoSteps) {
      // The newest slot is already shown.
      UndoSteps = 1;
      RedoSteps = 0;
      return true;
    }
    ++RedoSteps;
    return Show(
        Editor,
        Slots[static_cast<size_t>(SlotIndex(UndoPos - UndoSteps + RedoSteps))]);
  } catch (...) {
    return false;
  }
}

bool TUndoRing::Show(TEditorOperations &Editor, const TSlot &Slot) {
  Editor.SuspendPaint();
  bool Shown = true;
  try {
    Editor.SetText(Slot.Text);
    Editor.ScrollLines(Slot.FirstVisibleLine - Editor.GetFirstVisibleLine());
    Editor.SetSelStart(Slot.SelStart);
    Editor.SetSelLength(Slot.SelLength);
  } catch (...) {
    Shown = false;
  }
  // Painting resumes even when a step threw.
  Editor.ResumePaint();
  return Shown;
}

bool UndoRestoreChanged(TUndoRing &Ring, TEditorOperations &Editor, bool Undo) {
  try {
    const std::string Shown = Editor.GetText();
    // Each pass moves the ring or stops; a full turn is the most there is.
    for (int Pass = 0; Pass <= Ring.GetCapacity(); ++Pass) {
      const int UndoSteps = Ring.GetUndoSteps();
      const int RedoSteps = Ring.GetRedoSteps();
      if (!Ring.Restore(Editor, Undo))
        return false;
      if (Editor.GetText() != Shown)
        return true;
      if (Ring.GetUndoSteps() == UndoSteps && Ring.GetRedoSteps() == RedoSteps)
        return true; // no further step
    }
    return true;
  } catch (...) {
    return false;
  }
}
