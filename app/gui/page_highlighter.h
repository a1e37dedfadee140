// Highlighting of the page: notes, numbers, operators, built-in names,
// names defined by the lines above, names that would count as 0, the
// "=value" of evaluated lines and the compiler's message lines. The colours
// keep their hues on any theme and are made lighter or darker where they
// would not stand out from the editor's background.
#pragma once

#include <QColor>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <array>

class QHelpEvent;
class QPlainTextEdit;
class QWidget;

enum class THighlightClass {
  None,
  Note,        // a line starting with ";"
  Number,      // a literal
  Operator,    // + - * / \ % ^ ( ) , < > = × ÷ and ":="
  Function,    // a built-in function or keyword, the array Arr
  Constant,    // PI, E, TRUE, FALSE, ans
  DefinedName, // defined by a definition line above, or being defined
  Parameter,   // a function's parameter in its definition, an integral's
               // variable
  Unknown,     // an unknown name: it counts as 0 (a warning)
  BadName,     // the name of a wrong definition line
  Value,       // "=value" of an evaluated line
  ErrorLine,   // one of the compiler's messages
};
inline constexpr int HighlightClassCount = int(THighlightClass::ErrorLine) + 1;

class TPageHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
public:
  // Colours made for the application palette's background.
  explicit TPageHighlighter(QTextDocument *Document);
  // The editor's page, in colours made for the editor's background; they
  // follow the editor's palette when it changes (a new theme).
  explicit TPageHighlighter(QPlainTextEdit *Editor);

  // The class of the character at Position (UTF-16 units) of a block.
  THighlightClass ClassAt(const QTextBlock &Block, int Position) const;
  THighlightClass ClassAt(int BlockNumber, int Position) const;
  // What a tooltip says at a document position: why a name is marked;
  // empty elsewhere.
  QString ToolTipAt(int DocumentPosition) const;

  // The format a class is shown in: the one set for it, with its text and
  // underline colours made readable against the background.
  QTextCharFormat Format(THighlightClass Class) const {
    return Formats[size_t(Class)];
  }
  void SetFormat(THighlightClass Class, const QTextCharFormat &Format);
  // The background the colours are made for.
  QColor Background() const { return Base; }
  void SetBackground(const QColor &Background);
  // Tooltips in English instead of simplified Chinese.
  void SetEnglish(bool On);

protected:
  void highlightBlock(const QString &Text) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void FollowEditorPalette();
  void MakeFormats();

  // The formats as set, and as shown on the background.
  std::array<QTextCharFormat, HighlightClassCount> Chosen;
  std::array<QTextCharFormat, HighlightClassCount> Formats;
  QColor Base;
  QPointer<QWidget> Editor;
  bool English = false;
};

// The editor's tooltip event: shows the highlighter's tooltip for the
// position under the mouse, or hides it. True when the event was handled.
bool ShowPageToolTip(QPlainTextEdit *Editor,
                     const TPageHighlighter &Highlighter, QHelpEvent *Event);
