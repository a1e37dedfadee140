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
  // Searches the next occurrence from the caret; false when there is none
  // or no text was given yet.
  bool FindNext();
  bool HasText() const;

  QLineEdit *TextEdit = nullptr;
  QCheckBox *WholeWord = nullptr;
  QCheckBox *MatchCase = nullptr;
  QRadioButton *Up = nullptr;
  QRadioButton *Down = nullptr;

signals:
  void NotFound(const QString &Text);

private:
  QPlainTextEdit *Edit;
};
