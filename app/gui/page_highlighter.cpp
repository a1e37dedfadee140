#include "gui/page_highlighter.h"

#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <map>
#include <memory>
#include <set>

#include "core/page_script.h"

namespace {

// Upper-case names defined by a block and the blocks above it.
using TNameSet = std::set<std::string>;

struct TSpan {
  int Start = 0, Length = 0;
  THighlightClass Class = THighlightClass::None;
  QString Tip; // BadName: what is wrong
};

// What a block leaves for the blocks below it and for the look-ups.
class TBlockData : public QTextBlockUserData {
public:
  std::shared_ptr<const TNameSet> Names;
  std::vector<TSpan> Spans;
};

bool IsAsciiDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

bool IsNameStart(QChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool IsWordChar(QChar c) {
  return IsNameStart(c) || IsAsciiDigit(c);
}

bool IsOperator(QChar c) {
  static const QString Operators = QStringLiteral("+-*/\\%^(),<>=×÷");
  return Operators.contains(c);
}

std::string Upper(const QString &Name) {
  return Name.toUpper().toStdString();
}

// Lexes [From, To) of a line as an expression.
class TExpressionLexer {
public:
  TExpressionLexer(const QString &Text, const TNameSet &Defined,
                   const std::set<std::string> &Local,
                   std::vector<TSpan> &Spans)
      : Text(Text), Defined(Defined), Local(Local), Spans(Spans) {}

  void Run(int From, int To) {
    int i = From;
    while (i < To) {
      const QChar c = Text[i];
      if (IsAsciiDigit(c) ||
          (c == u'.' && i + 1 < To && IsAsciiDigit(Text[i + 1]))) {
        i = Number(i, To);
      } else if (IsNameStart(c)) {
        int End = i;
        while (End < To && IsWordChar(Text[End]))
          ++End;
        Add(i, End, Classify(Text.mid(i, End - i)));
        i = End;
      } else {
        if (IsOperator(c))
          Add(i, i + 1, THighlightClass::Operator);
        ++i;
      }
    }
  }

private:
  // Digits, "." and digits, "E", a sign and digits, as the compiler reads
  // a literal; a digit run glued to letters is marked up to the letters.
  int Number(int i, int To) {
    const int Start = i;
    while (i < To && IsAsciiDigit(Text[i]))
      ++i;
    if (i < To && Text[i] == u'.') {
      ++i;
      while (i < To && IsAsciiDigit(Text[i]))
        ++i;
    }
    if (i < To && (Text[i] == u'E' || Text[i] == u'e')) {
      int j = i + 1;
      if (j < To && (Text[j] == u'+' || Text[j] == u'-'))
        ++j;
      if (j < To && IsAsciiDigit(Text[j])) {
        while (j < To && IsAsciiDigit(Text[j]))
          ++j;
        i = j;
      }
    }
    Add(Start, i, THighlightClass::Number);
    return i;
  }

  THighlightClass Classify(const QString &Name) const {
    const std::string Key = Upper(Name);
    if (Local.contains(Key))
      return THighlightClass::Parameter;
    if (const TBuiltinName *Builtin = FindBuiltinName(Key)) {
      switch (Builtin->Kind) {
      case TBuiltinKind::Function:
      case TBuiltinKind::Keyword:
        return THighlightClass::Function;
      case TBuiltinKind::Constant:
        return THighlightClass::Constant;
      case TBuiltinKind::Reserved:
        return Key == "ANS" ? THighlightClass::Constant
                            : THighlightClass::Function;
      }
    }
    if (Defined.contains(Key))
      return THighlightClass::DefinedName;
    return THighlightClass::Unknown;
  }

  void Add(int Start, int End, THighlightClass Class) {
    if (End > Start)
      Spans.push_back({Start, End - Start, Class, {}});
  }

  const QString &Text;
  const TNameSet &Defined;
  const std::set<std::string> &Local;
  std::vector<TSpan> &Spans;
};

QTextCharFormat Colored(const char *Color, bool Bold = false,
                        bool Italic = false) {
  QTextCharFormat Format;
  Format.setForeground(QColor(QString::fromLatin1(Color)));
  if (Bold)
    Format.setFontWeight(QFont::Bold);
  Format.setFontItalic(Italic);
  return Format;
}

QTextCharFormat Underlined(const char *Color) {
  QTextCharFormat Format;
  Format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
  Format.setUnderlineColor(QColor(QString::fromLatin1(Color)));
  return Format;
}

const TBlockData *DataOf(const QTextBlock &Block) {
  return dynamic_cast<const TBlockData *>(Block.userData());
}

// A cheap fingerprint of the names defined so far: when it changes, the
// block below is highlighted again, and so on down the page.
int StateAfter(int Previous, const std::string &Key, size_t Parameters) {
  const size_t Hash =
      std::hash<std::string>{}(Key + "/" + std::to_string(Parameters));
  return int((size_t(Previous) * 1000003u ^ Hash) & 0x3fffffff);
}

} // namespace

TPageHighlighter::TPageHighlighter(QTextDocument *Document)
    : QSyntaxHighlighter(Document) {
  using enum THighlightClass;
  Formats[size_t(Note)] = Colored("#6a737d", false, true);
  Formats[size_t(Number)] = Colored("#005cc5");
  Formats[size_t(Operator)] = Colored("#a0522d");
  Formats[size_t(Function)] = Colored("#6f42c1", true);
  Formats[size_t(Constant)] = Colored("#008080", true);
  Formats[size_t(DefinedName)] = Colored("#b31d28", true);
  Formats[size_t(Parameter)] = Colored("#b31d28", false, true);
  Formats[size_t(Unknown)] = Underlined("#e36209");
  Formats[size_t(BadName)] = Underlined("#d73a49");
  Formats[size_t(Value)] = Colored("#22863a", true);
  Formats[size_t(ErrorLine)] = Colored("#d73a49");
}

void TPageHighlighter::SetFormat(THighlightClass Class,
                                 const QTextCharFormat &Format) {
  Formats[size_t(Class)] = Format;
  rehighlight();
}

void TPageHighlighter::SetEnglish(bool On) {
  if (English == On)
    return;
  English = On;
  rehighlight();
}

void TPageHighlighter::highlightBlock(const QString &Text) {
  static const auto NoNames = std::make_shared<const TNameSet>();
  const QTextBlock Previous = currentBlock().previous();
  const TBlockData *Above = DataOf(Previous);
  auto Data = std::make_unique<TBlockData>();
  Data->Names = Above && Above->Names ? Above->Names : NoNames;
  int State = std::max(previousBlockState(), 0);
  std::vector<TSpan> &Spans = Data->Spans;
  const std::string Line = Text.toStdString();
  using enum THighlightClass;

  if (Text.startsWith(u';')) {
    Spans.push_back({0, int(Text.size()), Note, {}});
  } else if (IsErrorMessageLine(Line)) {
    Spans.push_back({0, int(Text.size()), ErrorLine, {}});
  } else if (const int Sign = int(Text.indexOf(QStringLiteral(":=")));
             Sign >= 0) {
    // Never empty: the line holds ":=" and is no note.
    const TDefinition Definition =
        ParseDefinition(Line).value_or(TDefinition{});
    const bool Right = Definition.Error == TPageError::None;
    const QString Tip = Right ? QString()
                              : QString::fromStdString(PageProblemText(
                                    {Definition.Error, Definition.ErrorName, 0,
                                     TRunFault::None, -1},
                                    English));
    // The head: the name, then the parameters; a wrong one marks the name
    // it is about, or the whole head when it has no right form.
    std::set<std::string> Parameters;
    if (Definition.Error == TPageError::MalformedHead) {
      Spans.push_back({0, Sign, BadName, Tip});
    } else {
      bool First = true;
      bool Marked = false;
      for (int i = 0; i < Sign;) {
        if (!IsNameStart(Text[i])) {
          if (IsOperator(Text[i]))
            Spans.push_back({i, 1, Operator, {}});
          ++i;
          continue;
        }
        int End = i;
        while (End < Sign && IsWordChar(Text[End]))
          ++End;
        const std::string Key = Upper(Text.mid(i, End - i));
        THighlightClass Class = First ? DefinedName : Parameter;
        if (!Right && !Marked &&
            Key == Upper(QString::fromStdString(Definition.ErrorName))) {
          Class = BadName;
          Marked = true;
        }
        if (!First)
          Parameters.insert(Key);
        Spans.push_back(
            {i, End - i, Class, Class == BadName ? Tip : QString()});
        First = false;
        i = End;
      }
    }
    Spans.push_back({Sign, 2, Operator, {}});
    const std::string Body = Text.mid(Sign + 2).toStdString();
    for (const std::string &Variable : IntegralVariables(Body))
      Parameters.insert(Upper(QString::fromStdString(Variable)));
    TExpressionLexer(Text, *Data->Names, Parameters, Spans)
        .Run(Sign + 2, int(Text.size()));
    if (Right) {
      auto Names = std::make_shared<TNameSet>(*Data->Names);
      const std::string Key = Upper(QString::fromStdString(Definition.Name));
      Names->insert(Key);
      Data->Names = std::move(Names);
      State = StateAfter(State, Key, Definition.Parameters.size());
    }
  } else {
    int End = int(Text.size());
    if (ResultOf(Line)) {
      End = int(Text.lastIndexOf(u'='));
      Spans.push_back({End, int(Text.size()) - End, Value, {}});
    }
    std::set<std::string> Variables;
    for (const std::string &Variable : IntegralVariables(Line))
      Variables.insert(Upper(QString::fromStdString(Variable)));
    TExpressionLexer(Text, *Data->Names, Variables, Spans).Run(0, End);
  }

  for (const TSpan &Span : Spans) {
    if (Span.Class != None)
      setFormat(Span.Start, Span.Length, Formats[size_t(Span.Class)]);
  }
  setCurrentBlockState(State);
  setCurrentBlockUserData(Data.release());
}

THighlightClass TPageHighlighter::ClassAt(const QTextBlock &Block,
                                          int Position) const {
  const TBlockData *Data = DataOf(Block);
  if (!Data)
    return THighlightClass::None;
  for (const TSpan &Span : Data->Spans) {
    if (Position >= Span.Start && Position < Span.Start + Span.Length)
      return Span.Class;
  }
  return THighlightClass::None;
}

THighlightClass TPageHighlighter::ClassAt(int BlockNumber, int Position) const {
  return ClassAt(document()->findBlockByNumber(BlockNumber), Position);
}

QString TPageHighlighter::ToolTipAt(int DocumentPosition) const {
  const QTextBlock Block = document()->findBlock(DocumentPosition);
  const TBlockData *Data = DataOf(Block);
  if (!Data)
    return {};
  const int Position = DocumentPosition - Block.position();
  for (const TSpan &Span : Data->Spans) {
    if (Position < Span.Start || Position >= Span.Start + Span.Length)
      continue;
    if (Span.Class == THighlightClass::Unknown)
      return English ? QStringLiteral("Unknown name: it counts as 0")
                     : QStringLiteral("未知的名称，按 0 计算");
    if (Span.Class == THighlightClass::BadName)
      return Span.Tip;
  }
  return {};
}

bool ShowPageToolTip(QPlainTextEdit *Editor,
                     const TPageHighlighter &Highlighter, QHelpEvent *Event) {
  const QTextCursor Cursor = Editor->cursorForPosition(Event->pos());
  // The character under the mouse lies before or after the cursor
  // position, whichever half of it the mouse is on.
  QString Tip = Highlighter.ToolTipAt(Cursor.position());
  if (Tip.isEmpty() && Cursor.position() > 0)
    Tip = Highlighter.ToolTipAt(Cursor.position() - 1);
  if (Tip.isEmpty()) {
    QToolTip::hideText();
    Event->ignore();
    return true;
  }
  QToolTip::showText(Event->globalPos(), Tip, Editor);
  return true;
}
