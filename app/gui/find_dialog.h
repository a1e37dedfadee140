// A small find dialog for a plain-text editor: the text, whole words,
// case, direction; "查找下一个" and F3 repeat the search.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

class TFindDialog : public QDialog {
  Q_OBJECT
public:
  TFindDialog(QPlainTextEdit *Edit, QWidget *Parent);
  // Shows the dialog with the editor's selection as the text to find.
  void Open();
  // Searches the next occurrence from the caret in the chosen direction;
  // past the end (or the start, upwards) it goes on once from the other
  // end. False when there is none or no text was given yet.
  bool FindNext();
  bool HasText() const;

  QLineEdit *TextEdit = nullptr;
  QCheckBox *WholeWord = nullptr;
  QCheckBox *MatchCase = nullptr;
  QRadioButton *Up = nullptr;
  QRadioButton *Down = nullptr;

signals:
  // After every search: whether Text was found, and whether the search
  // went round the end of the text to find it.
  void Searched(const QString &Text, bool Found, bool Wrapped);

private:
  QPlainTextEdit *Edit;
};
