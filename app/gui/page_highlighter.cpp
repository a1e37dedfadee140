#include "gui/page_highlighter.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <cmath>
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

// The contrast readable text needs against its background.
constexpr double ReadableContrast = 4.5;

// The relative luminance of a colour as shown on an sRGB screen.
double Luminance(const QColor &Color) {
  auto Linear = [](float Channel) {
    return Channel <= 0.04045 ? Channel / 12.92
                              : std::pow((Channel + 0.055) / 1.055, 2.4);
  };
  const QColor Rgb = Color.toRgb();
  return 0.2126 * Linear(Rgb.redF()) + 0.7152 * Linear(Rgb.greenF()) +
         0.0722 * Linear(Rgb.blueF());
}

// The contrast ratio of two colours, from 1 (alike) to 21.
double Contrast(const QColor &A, const QColor &B) {
  const double La = Luminance(A), Lb = Luminance(B);
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

// The colour as it is when it stands out from the background enough to
// be read; otherwise the colour of the same hue and saturation, darker on
// a light background and lighter on a dark one, by as few steps of
// lightness as it takes. At the end of the steps lie black and white, one
// of which always has the contrast.
QColor Readable(const QColor &Color, const QColor &Background) {
  if (Contrast(Color, Background) >= ReadableContrast)
    return Color;
  const int Step =
      Contrast(Qt::white, Background) > Contrast(Qt::black, Background) ? 1
                                                                        : -1;
  const QColor Hsl = Color.toHsl();
  QColor Shown = Color;
  for (int Lightness = Hsl.lightness();
       Lightness > 0 && Lightness < 255 &&
       Contrast(Shown, Background) < ReadableContrast;) {
    Lightness += Step;
    // As the screen shows it: eight bits a channel.
    Shown = QColor(QColor::fromHsl(Hsl.hslHue(), Hsl.hslSaturation(), Lightness,
                                   Color.alpha())
                       .rgba());
  }
  return Shown;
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
    : QSyntaxHighlighter(Document),
      Base(QGuiApplication::palette().color(QPalette::Active, QPalette::Base)) {
  using enum THighlightClass;
  // The colours of a light theme.
  Chosen[size_t(Note)] = Colored("#6a737d", false, true);
  Chosen[size_t(Number)] = Colored("#005cc5");
  Chosen[size_t(Operator)] = Colored("#a0522d");
  Chosen[size_t(Function)] = Colored("#6f42c1", true);
  Chosen[size_t(Constant)] = Colored("#008080", true);
  Chosen[size_t(DefinedName)] = Colored("#b31d28", true);
  Chosen[size_t(Parameter)] = Colored("#b31d28", false, true);
  Chosen[size_t(Unknown)] = Underlined("#e36209");
  Chosen[size_t(BadName)] = Underlined("#d73a49");
  Chosen[size_t(Value)] = Colored("#22863a", true);
  Chosen[size_t(ErrorLine)] = Colored("#d73a49");
  MakeFormats();
}

TPageHighlighter::TPageHighlighter(QPlainTextEdit *Editor)
    : TPageHighlighter(Editor->document()) {
  this->Editor = Editor;
  Editor->installEventFilter(this);
  // The page is first highlighted when the event loop runs: the formats
  // are made for the editor's background before it.
  Base = Editor->palette().color(QPalette::Active, QPalette::Base);
  MakeFormats();
}

void TPageHighlighter::SetFormat(THighlightClass Class,
                                 const QTextCharFormat &Format) {
  Chosen[size_t(Class)] = Format;
  MakeFormats();
  rehighlight();
}

void TPageHighlighter::SetBackground(const QColor &Background) {
  if (Background == Base)
    return;
  Base = Background;
  MakeFormats();
  rehighlight();
}

void TPageHighlighter::MakeFormats() {
  for (size_t i = 0; i < Chosen.size(); ++i) {
    QTextCharFormat Format = Chosen[i];
    if (Format.hasProperty(QTextFormat::ForegroundBrush)) {
      QBrush Brush = Format.foreground();
      Brush.setColor(Readable(Brush.color(), Base));
      Format.setForeground(Brush);
    }
    if (Format.hasProperty(QTextFormat::TextUnderlineColor))
      Format.setUnderlineColor(Readable(Format.underlineColor(), Base));
    Formats[i] = Format;
  }
}

void TPageHighlighter::FollowEditorPalette() {
  if (Editor)
    SetBackground(Editor->palette().color(QPalette::Active, QPalette::Base));
}

bool TPageHighlighter::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == Editor) {
    // The editor has its new palette once it has had the event; a new
    // application palette reaches it after its filters have seen that.
    if (Event->type() == QEvent::PaletteChange)
      FollowEditorPalette();
    else if (Event->type() == QEvent::ApplicationPaletteChange)
      QMetaObject::invokeMethod(this, &TPageHighlighter::FollowEditorPalette,
                                Qt::QueuedConnection);
  }
  return QSyntaxHighlighter::eventFilter(Watched, Event);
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
