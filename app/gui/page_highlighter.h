// Highlighting of the page: notes, numbers, operators, built-in names,
// names defined by the lines above, names that would count as 0, the
// "=value" of evaluated lines and the compiler's message lines.
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <array>

class QHelpEvent;
class QPlainTextEdit;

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
  explicit TPageHighlighter(QTextDocument *Document);

  // The class of the character at Position (UTF-16 units) of a block.
  THighlightClass ClassAt(const QTextBlock &Block, int Position) const;
  THighlightClass ClassAt(int BlockNumber, int Position) const;
  // What a tooltip says at a document position: why a name is marked;
  // empty elsewhere.
  QString ToolTipAt(int DocumentPosition) const;

  QTextCharFormat Format(THighlightClass Class) const {
    return Formats[size_t(Class)];
  }
  void SetFormat(THighlightClass Class, const QTextCharFormat &Format);
  // Tooltips in English instead of simplified Chinese.
  void SetEnglish(bool On);

protected:
  void highlightBlock(const QString &Text) override;

private:
  std::array<QTextCharFormat, HighlightClassCount> Formats;
  bool English = false;
};

// The editor's tooltip event: shows the highlighter's tooltip for the
// position under the mouse, or hides it. True when the event was handled.
bool ShowPageToolTip(QPlainTextEdit *Editor,
                     const TPageHighlighter &Highlighter, QHelpEvent *Event);
