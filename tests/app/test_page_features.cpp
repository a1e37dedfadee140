// The page's highlighting, completion and live preview on the offscreen
// platform.
#include <QAbstractItemView>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QThreadPool>
#include <cmath>

#include "gui/page_completer.h"
#include "gui/page_highlighter.h"
#include "gui/page_preview.h"
#include "tcompile/TCompile.h"

namespace {

// A highlighter that has gone over the whole page (the first pass is
// otherwise left to the event loop).
struct THighlighted {
  // Constructing the highlighter and then processing pending events once lets its first pass over
  // every block finish before the constructor returns, so a test can query ClassAt, ToolTipAt or
  // the layout formats at once. In each test the helper is declared after its QTextDocument, so it
  // is destroyed before the document.
  explicit THighlighted(QTextDocument *Document) : Highlighter(Document) {
    QCoreApplication::processEvents();
  }
  // Held by value; tests reach it through a reference of the same name.
  TPageHighlighter Highlighter;
};

// The page of the features, as it stands after Enter on its lines.
const QStringList Page = {
    QStringLiteral("r := 2.5"),                 // 0
    QStringLiteral("area(x) := PI*x^2"),        // 1
    QStringLiteral("area(r)=19.6349540849362"), // 2
    QStringLiteral("ans*2=39.2699081698724"),   // 3
    QStringLiteral("r := 3"),                   // 4
    QStringLiteral("area(r) + zz"),             // 5
    QStringLiteral("; a note: r := 1"),         // 6
    QStringLiteral("语法发生错误!"),            // 7
    QStringLiteral("sin(x) := x"),              // 8
    QStringLiteral("hypot(3, 4)×k"),            // 9
    QStringLiteral("k := 1"),                   // 10
    QStringLiteral("FF(0, 1, t, t*r)"),         // 11
    QStringLiteral("f(n) := n*f(n-1)"),         // 12
    QStringLiteral("Wording error!"),           // 13
};

// The colour a mark is drawn in: the wavy underline of a name, or the text.
QColor MarkColour(const QTextCharFormat &Format) {
  // A wave-underlined format, as the Unknown class gets in HighlightFormatsReachTheLayout, is
  // judged by its underline colour, since that is the mark a reader sees; any other format is
  // judged by its foreground brush.
  return Format.underlineStyle() == QTextCharFormat::WaveUnderline
             ? Format.underlineColor()
             : Format.foreground().color();
}

// The contrast ratio of two colours as an sRGB screen shows them: from 1
// (alike) to 21 (black on white); readable text needs 4.5.
double ContrastRatio(const QColor &A, const QColor &B) {
  // Relative luminance of an sRGB colour: each channel from 0 to 1 is linearised, then weighted by
  // how bright the eye sees it, green most and blue least. White comes out as 1 and black as 0.
  auto Luminance = [](const QColor &Color) {
    auto Linear = [](double Channel) {
      // The piecewise curve undoes sRGB's gamma: small channels lie on a straight segment, the
      // rest on a power of 2.4. For a channel of 0.5, (0.555 / 1.055)^2.4 gives about 0.214.
      return Channel <= 0.04045 ? Channel / 12.92
                                : std::pow((Channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * Linear(Color.redF()) + 0.7152 * Linear(Color.greenF()) +
           0.0722 * Linear(Color.blueF());
  };
  const double La = Luminance(A), Lb = Luminance(B);
  // Adding 0.05 to both keeps the ratio finite when one colour is black, and max over min makes
  // the order of the arguments irrelevant. White on black gives 1.05 / 0.05 = 21. A middle grey of
  // #808080 has luminance about 0.216, so even white reaches only 1.05 / 0.266, about 3.95, on it,
  // and a mark there needs a luminance of at most about 0.009 to pass 4.5.
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

// A theme: Fusion's light palette, or a dark one on the given background.
QPalette Theme(const QColor &Base) {
  // The style from the factory is owned here and deleted on return; only a copy of its standard
  // palette is kept.
  std::unique_ptr<QStyle> Fusion(
      QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette Palette = Fusion->standardPalette();
  // A default-constructed, invalid QColor asks for the light theme as Fusion ships it. Any valid
  // colour turns it dark, with that colour as the text background, a window 10% lighter (#3d3d3d
  // gives about #434343) and light grey text.
  if (Base.isValid()) {
    Palette.setColor(QPalette::Base, Base);
    Palette.setColor(QPalette::Window, Base.lighter(110));
    Palette.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    Palette.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
  }
  return Palette;
}

// The look of the marks on a light theme.
const struct {
  // Each row pairs a class with the colour expected on a light theme, as a "#rrggbb" string for
  // QColor to parse. The rows cover eleven classes but not None; DefinedName shares its colour
  // with Parameter, and BadName with ErrorLine.
  THighlightClass Class;
  const char *Colour;
} LightLook[] = {
    {THighlightClass::Note, "#6a737d"},
    {THighlightClass::Number, "#005cc5"},
    {THighlightClass::Operator, "#a0522d"},
    {THighlightClass::Function, "#6f42c1"},
    {THighlightClass::Constant, "#008080"},
    {THighlightClass::DefinedName, "#b31d28"},
    {THighlightClass::Parameter, "#b31d28"},
    {THighlightClass::Unknown, "#e36209"},
    {THighlightClass::BadName, "#d73a49"},
    {THighlightClass::Value, "#22863a"},
    {THighlightClass::ErrorLine, "#d73a49"},
};

} // namespace

// Registers THighlightClass with Qt's meta-type system, which QTest::addColumn and QFETCH need in
// order to carry it as a data column.
Q_DECLARE_METATYPE(THighlightClass)

class TestPageFeatures : public QObject {
  Q_OBJECT

private slots:
  // Each slot ending in _data fills the rows that QTest then runs its same-named test slot on,
  // once per row.
  void HighlightClasses_data();
  void HighlightClasses();
  void HighlightFormatsReachTheLayout();
  void HighlightColoursAreReadable_data();
  void HighlightColoursAreReadable();
  void HighlightColoursFollowTheEditorsPalette();
  void ToolTips();
  void ChangedDefinitionsHighlightTheLinesBelowAgain();
  void CompletionList();
  void WordBeforeCaret_data();
  void WordBeforeCaret();
  void CompleterTypesTheChosenName();
  void PreviewText();
  void PreviewDropsStaleResults();
  void PreviewCancelStopsExpandingDefinitions();
  void LocalisedNumbers_data();
  void LocalisedNumbers();
};

// Rows address a character by block and 0-based column in the joined Page. In
// "area(r)=19.6349540849362", column 4 is the bracket, 5 the r and 7 the equals sign. In "hypot(3,
// 4)×k", column 12 is k, which is Unknown because its definition k := 1 stands below. Column 7 of
// "area(r) + zz" is the blank before the plus, which has no class.
void TestPageFeatures::HighlightClasses_data() {
  QTest::addColumn<int>("Line");
  QTest::addColumn<int>("Column");
  QTest::addColumn<THighlightClass>("Class");
  using enum THighlightClass;
  const struct {
    const char *Name;
    int Line, Column;
    THighlightClass Class;
  } Rows[] = {
      {"defined name", 0, 0, DefinedName},
      {"definition sign", 0, 2, Operator},
      {"definition sign, second character", 0, 3, Operator},
      {"number", 0, 5, Number},
      {"number's decimal point", 0, 6, Number},
      {"function being defined", 1, 0, DefinedName},
      {"parameter in the head", 1, 5, Parameter},
      {"constant", 1, 11, Constant},
      {"operator", 1, 13, Operator},
      {"parameter in the body", 1, 14, Parameter},
      {"defined function used", 2, 2, DefinedName},
      {"defined value used", 2, 5, DefinedName},
      {"bracket", 2, 4, Operator},
      {"equals sign of the value", 2, 7, Value},
      {"value", 2, 12, Value},
      {"ans", 3, 1, Constant},
      {"unknown name", 5, 10, Unknown},
      {"plus", 5, 8, Operator},
      {"note", 6, 0, Note},
      {"definition inside a note", 6, 10, Note},
      {"error message line", 7, 2, ErrorLine},
      {"English error message line", 13, 0, ErrorLine},
      {"redefined built-in", 8, 1, BadName},
      {"its parameter", 8, 4, Parameter},
      {"built-in function", 9, 0, Function},
      {"times sign", 9, 11, Operator},
      {"a name defined only below", 9, 12, Unknown},
      {"integral keyword", 11, 0, Function},
      {"integral variable", 11, 9, Parameter},
      {"its use", 11, 12, Parameter},
      {"value used in the integral", 11, 14, DefinedName},
      {"self-reference marks the name", 12, 0, BadName},
      {"blank", 5, 7, None},
  };
  // The row's name becomes the QTest row tag, so a failure names the feature rather than a
  // position.
  for (const auto &Row : Rows)
    QTest::newRow(Row.Name) << Row.Line << Row.Column << Row.Class;
}

// Each row builds its own document and highlighter, so no row sees what another row highlighted.
void TestPageFeatures::HighlightClasses() {
  QFETCH(int, Line);
  QFETCH(int, Column);
  QFETCH(THighlightClass, Class);
  // Joining with newlines makes each entry of Page one block whose number equals its index, which
  // is what ClassAt's line argument counts.
  QTextDocument Document(Page.join(u'\n'));
  THighlighted Done(&Document);
  TPageHighlighter &Highlighter = Done.Highlighter;
  QCOMPARE(Highlighter.ClassAt(Line, Column), Class);
}

// ClassAt reports what the highlighter decided; this test checks that the decision reached the
// text layout, which is what the editor paints.
void TestPageFeatures::HighlightFormatsReachTheLayout() {
  QTextDocument Document(Page.join(u'\n'));
  THighlighted Done(&Document);
  TPageHighlighter &Highlighter = Done.Highlighter;
  // The unknown name zz (line 5, columns 10 and 11) is underlined as a
  // warning; the value of line 2 has the value's colour.
  auto FormatAt = [&](int Line, int Column) {
    // Returns the format of the first layout range covering the column, counted from the start of
    // the block. A character that no range covers gets a default QTextCharFormat, which matches no
    // class's format.
    const QTextBlock Block = Document.findBlockByNumber(Line);
    for (const QTextLayout::FormatRange &Range : Block.layout()->formats()) {
      if (Column >= Range.start && Column < Range.start + Range.length)
        return Range.format;
    }
    return QTextCharFormat();
  };
  QCOMPARE(FormatAt(5, 11).underlineStyle(), QTextCharFormat::WaveUnderline);
  // The whole format must equal the Unknown class's format, not only its underline style.
  QCOMPARE(FormatAt(5, 11), Highlighter.Format(THighlightClass::Unknown));
  // Column 10 of "area(r)=19.6349540849362" is the decimal point inside the appended value. It
  // takes the Value colour, and the next check shows that the Number colour does not win there,
  // even though the text is numeric.
  QCOMPARE(FormatAt(2, 10).foreground(),
           Highlighter.Format(THighlightClass::Value).foreground());
  QVERIFY(FormatAt(2, 10).foreground() !=
          Highlighter.Format(THighlightClass::Number).foreground());
}

void TestPageFeatures::HighlightColoursAreReadable_data() {
  QTest::addColumn<QColor>("Base");
  QTest::newRow("light (Fusion)") << QColor();
  QTest::newRow("dark grey") << QColor(0x3d, 0x3d, 0x3d);
  QTest::newRow("near black") << QColor(0x1e, 0x1e, 0x1e);
  QTest::newRow("middle grey") << QColor(0x80, 0x80, 0x80);
}

void TestPageFeatures::HighlightColoursAreReadable() {
  // Every mark stands out from the background as readable text must, in
  // its own hue; on a light theme the colours that already do are kept.
  QFETCH(QColor, Base);
  // The guard puts the application palette back when the slot returns, including the early return
  // of a failed QVERIFY2, so the next test starts on the palette it found.
  const QPalette Saved = QApplication::palette();
  const auto Restore = qScopeGuard([&] { QApplication::setPalette(Saved); });
  const QPalette Palette = Theme(Base);
  QApplication::setPalette(Palette);
  // Marks are measured against Base, the colour text is painted on, not against the window colour.
  const QColor Background = Palette.color(QPalette::Base);
  QTextDocument Document(Page.join(u'\n'));
  THighlighted Done(&Document);
  for (const auto &Kind : LightLook) {
    const QColor Light(QString::fromLatin1(Kind.Colour));
    // The highlighter was built after the palette was set, so its formats are already those of
    // this theme.
    const QColor Shown = MarkColour(Done.Highlighter.Format(Kind.Class));
    const double Ratio = ContrastRatio(Shown, Background);
    // The failure message names the class by its integer value, both colours as #rrggbb and the
    // ratio to two decimals, so a failing row says which mark is too faint.
    const QString What = QStringLiteral("class %1: %2 on %3, %4:1")
                             .arg(int(Kind.Class))
                             .arg(Shown.name(), Background.name())
                             .arg(Ratio, 0, 'f', 2);
    QVERIFY2(Ratio >= 4.5, qPrintable(What));
    // hslHueF lies between 0 and 1 and wraps around, so the distance is taken both ways round the
    // circle. Hues 0.99 and 0.01 differ by 0.98 one way but by 0.02 the other; the smaller
    // distance must stay under 0.03, about 11 degrees.
    const double Hue = std::abs(Shown.hslHueF() - Light.hslHueF());
    QVERIFY2(std::min(Hue, 1 - Hue) < 0.03, qPrintable(What));
    // On the light theme only, a table colour that already reaches 4.5 on the background must be
    // shown exactly. One that falls short may be changed, within the hue limit above.
    if (!Base.isValid() && ContrastRatio(Light, Background) >= 4.5)
      QVERIFY2(Shown == Light, qPrintable(What));
  }
}

void TestPageFeatures::HighlightColoursFollowTheEditorsPalette() {
  // A new theme reaches the editor as a new application palette, or as a
  // palette of its own; the page is drawn again in the new colours.
  const QPalette Saved = QApplication::palette();
  // As in HighlightColoursAreReadable, the guard restores the palette however the slot ends.
  const auto Restore = qScopeGuard([&] { QApplication::setPalette(Saved); });
  QApplication::setPalette(Theme(QColor()));
  QPlainTextEdit Editor(Page.join(u'\n'));
  // Built on the editor itself rather than on a bare document; the test later changes the editor's
  // own palette, which this highlighter must notice.
  TPageHighlighter Highlighter(&Editor);
  // Processing events lets the first pass finish, as in THighlighted.
  QCoreApplication::processEvents();
  // The block handle stays valid across re-highlighting, which changes formats but not text.
  // ValueColour rereads the layout on every call, so it sees each new pass.
  const QTextBlock Value = Editor.document()->findBlockByNumber(2);
  // Gives the colour at column 10 of the value line, inside the appended digits, or an invalid
  // QColor when no range covers that column.
  auto ValueColour = [&] {
    for (const QTextLayout::FormatRange &Range : Value.layout()->formats()) {
      if (Range.start <= 10 && 10 < Range.start + Range.length)
        return Range.format.foreground().color();
    }
    return QColor();
  };
  // #22863a is the Value colour of LightLook, which the light theme shows as it stands.
  QCOMPARE(ValueColour(), QColor(0x22, 0x86, 0x3a));
  // Checks three things: the highlighter's idea of the background followed the palette; the
  // painted value uses the Value format the highlighter now holds, so the page was drawn again;
  // and that colour reaches 4.5 on the new base.
  auto ExpectReadableOn = [&](const QColor &Base) {
    QCOMPARE(Highlighter.Background(), Base);
    QCOMPARE(ValueColour(),
             Highlighter.Format(THighlightClass::Value).foreground().color());
    QVERIFY(ContrastRatio(ValueColour(), Base) >= 4.5);
  };

  const QColor DarkGrey(0x3d, 0x3d, 0x3d), NearBlack(0x1e, 0x1e, 0x1e);
  // An application palette change reaches the editor through the event loop, so events are
  // processed before the check.
  QApplication::setPalette(Theme(DarkGrey));
  QCoreApplication::processEvents();
  ExpectReadableOn(DarkGrey);
  // The editor's own palette is checked with no event processing in between, so the new colours
  // must be in place once setPalette returns.
  Editor.setPalette(Theme(NearBlack));
  ExpectReadableOn(NearBlack);
}

// ToolTipAt takes a position in the whole document, so each block's position is added to the
// column. Column 10 of "area(r) + zz" is zz, and column 1 of "sin(x) := x" lies inside sin.
void TestPageFeatures::ToolTips() {
  QTextDocument Document(Page.join(u'\n'));
  THighlighted Done(&Document);
  TPageHighlighter &Highlighter = Done.Highlighter;
  const int Unknown = Document.findBlockByNumber(5).position() + 10;
  QCOMPARE(Highlighter.ToolTipAt(Unknown),
           QStringLiteral("未知的名称，按 0 计算"));
  const int Builtin = Document.findBlockByNumber(8).position() + 1;
  QCOMPARE(Highlighter.ToolTipAt(Builtin),
           QStringLiteral("sin 是内置名称，不能重新定义"));
  // The start of the area(r)= line is a defined name, which carries no warning and therefore gives
  // an empty tooltip.
  QCOMPARE(Highlighter.ToolTipAt(Document.findBlockByNumber(2).position()),
           QString());
  // The same highlighter switches the language of its tooltips; the positions are reused
  // unchanged.
  Highlighter.SetEnglish(true);
  QCOMPARE(Highlighter.ToolTipAt(Unknown),
           QStringLiteral("Unknown name: it counts as 0"));
  QCOMPARE(Highlighter.ToolTipAt(Builtin),
           QStringLiteral("sin is a built-in name and cannot be redefined"));
}

void TestPageFeatures::ChangedDefinitionsHighlightTheLinesBelowAgain() {
  // In an editor, as the window has it: a document with a layout reports
  // its changes to the highlighter.
  QPlainTextEdit Editor(Page.join(u'\n'));
  QTextDocument &Document = *Editor.document();
  THighlighted Done(&Document);
  TPageHighlighter &Highlighter = Done.Highlighter;
  // Before any edit, the k of "hypot(3, 4)×k" is unknown, since its only definition stands below
  // it.
  QCOMPARE(Highlighter.ClassAt(9, 12), THighlightClass::Unknown);
  // k is defined on line 10; defined at the top, line 9 knows it.
  QTextCursor Cursor(&Document);
  // A cursor made from the document starts at position 0, so this puts a new first line above
  // everything and shifts each old block down by one. The hypot line becomes block 10, with its k
  // still at column 12.
  Cursor.insertText(QStringLiteral("k := 2\n"));
  QCOMPARE(Highlighter.ClassAt(10, 12), THighlightClass::DefinedName);
  // Renaming r on both lines leaves its uses unknown far below.
  for (int Line : {1, 5}) {
    QTextCursor Edit(Document.findBlockByNumber(Line));
    Edit.deleteChar();
    Edit.insertText(QStringLiteral("q"));
  }
  // The r at column 5 of the area(r) result line and the r at column 14 of the FF line now have no
  // definition above them.
  QCOMPARE(Highlighter.ClassAt(3, 5), THighlightClass::Unknown);
  QCOMPARE(Highlighter.ClassAt(12, 14), THighlightClass::Unknown);
  // And back: one edit of a definition reaches the end of the page.
  QTextCursor Edit(Document.findBlockByNumber(5));
  Edit.deleteChar();
  Edit.insertText(QStringLiteral("r"));
  QCOMPARE(Highlighter.ClassAt(12, 14), THighlightClass::DefinedName);
}

// With no page names, DisplayTexts holds only the built-in names, spelled with capitals and
// operand hints such as "Hypot(a, b)".
void TestPageFeatures::CompletionList() {
  TPageCompletionModel Model;
  QStringList Builtin = Model.DisplayTexts();
  QVERIFY(Builtin.contains(QStringLiteral("Hypot(a, b)")));
  QVERIFY(Builtin.contains(QStringLiteral("Sin(x)")));
  QVERIFY(Builtin.contains(QStringLiteral("IF(condition, a, b)")));
  QVERIFY(Builtin.contains(QStringLiteral("PI")));
  QVERIFY(!Builtin.contains(QStringLiteral("Bracket(x)")));
  QVERIFY(!Builtin.contains(QStringLiteral("area(x)")));

  QTextDocument Document(Page.join(u'\n'));
  // PageNamesAbove collects the definitions in blocks before 12: area(x), r (defined twice) and k.
  // "sin(x) := x" is a wrong definition, and the f definition is on block 12 itself, so exactly
  // three names are added.
  Model.SetPageNames(PageNamesAbove(Document, 12));
  const QStringList Texts = Model.DisplayTexts();
  QVERIFY(Texts.contains(QStringLiteral("area(x)")));
  QVERIFY(Texts.contains(QStringLiteral("r")));
  QVERIFY(Texts.contains(QStringLiteral("k")));
  QCOMPARE(Texts.count(QStringLiteral("r")), 1); // defined twice, listed once
  QVERIFY(!Texts.contains(QStringLiteral("sin(x)"))); // a wrong definition
  // The check that follows compares each neighbouring pair's CompletionNameRole without regard to
  // case, so page names are sorted in among the built-ins rather than after them.
  QCOMPARE(Texts.size(), Builtin.size() + 3);
  // Sorted without regard to case, as the completer searches it.
  for (int i = 1; i < Texts.size(); ++i)
    QVERIFY2(
        Model.index(i - 1, 0)
                .data(CompletionNameRole)
                .toString()
                .compare(Model.index(i, 0).data(CompletionNameRole).toString(),
                         Qt::CaseInsensitive) <= 0,
        qPrintable(Texts[i]));
  // Above line 1 only r is defined.
  Model.SetPageNames(PageNamesAbove(Document, 1));
  // Only "r := 2.5" lies before block 1, so exactly one name is added.
  QCOMPARE(Model.DisplayTexts().size(), Builtin.size() + 1);
}

// Start is where the word before the caret begins, and Prefix runs from there to the caret. A word
// that begins with a digit is a number and gives an empty prefix at the caret, as "2e" shows,
// while digits after a letter stay in the name, as in "log1". A caret beyond the line counts as
// being at its end, and × ends a word like any operator.
void TestPageFeatures::WordBeforeCaret_data() {
  QTest::addColumn<QString>("Line");
  QTest::addColumn<int>("Column");
  QTest::addColumn<int>("Start");
  QTest::addColumn<QString>("Prefix");
  QTest::newRow("a word") << "2*hyp" << 5 << 2 << "hyp";
  QTest::newRow("inside a word") << "2*hypot" << 4 << 2 << "hy";
  QTest::newRow("after an operator") << "2*" << 2 << 2 << "";
  QTest::newRow("a number") << "2e" << 2 << 2 << "";
  QTest::newRow("digits in a name") << "log1" << 4 << 0 << "log1";
  QTest::newRow("beyond the end") << "ab" << 9 << 0 << "ab";
  QTest::newRow("after ×") << "3×ar" << 4 << 2 << "ar";
}

// The leading :: is needed because this slot has the same name as the free function; without it,
// the call would name the member slot.
void TestPageFeatures::WordBeforeCaret() {
  QFETCH(QString, Line);
  QFETCH(int, Column);
  QFETCH(int, Start);
  QFETCH(QString, Prefix);
  const TCompletionWord Word = ::WordBeforeCaret(Line, Column);
  QCOMPARE(Word.Start, Start);
  QCOMPARE(Word.Prefix, Prefix);
}

void TestPageFeatures::CompleterTypesTheChosenName() {
  QPlainTextEdit Editor;
  // The caret ends after "2*hy" on the second line, so the word before it is "hy".
  Editor.setPlainText(QStringLiteral("area(x) := PI*x^2\n2*hy"));
  Editor.moveCursor(QTextCursor::End);
  TPageCompleter Completer(&Editor);
  int Snapshots = 0;
  // BeforeInsert is a hook the completer calls before each insertion; the counter shows one call
  // per inserted completion.
  Completer.BeforeInsert = [&] { ++Snapshots; };
  // Update returns whether there is anything to show; "hy" matches without regard to case, and
  // Hypot comes first.
  QVERIFY(Completer.Update());
  QCOMPARE(Completer.currentCompletion(), QStringLiteral("Hypot"));
  // Inserting replaces the typed "hy" with the list's own spelling and adds an opening bracket
  // after a function name.
  Completer.InsertCompletion(Completer.currentIndex());
  QCOMPARE(Editor.document()->lastBlock().text(), QStringLiteral("2*Hypot("));

  // The upper-case "AR" still matches, without regard to case, the page's area(x) and several
  // built-ins.
  Editor.insertPlainText(QStringLiteral("AR"));
  QVERIFY(Completer.Update());
  QVERIFY(Completer.completionCount() > 3); // area, Arr, ArcCos, ...
  // "ARe" leaves only area(x).
  Editor.insertPlainText(QStringLiteral("e"));
  QVERIFY(Completer.Update());
  QCOMPARE(Completer.completionCount(), 1);
  QCOMPARE(Completer.currentIndex().data(Qt::DisplayRole).toString(),
           QStringLiteral("area(x)"));
  // The typed "ARe" gives way to the page's own spelling, "area(".
  Completer.InsertCompletion(Completer.currentIndex());
  QCOMPARE(Editor.document()->lastBlock().text(),
           QStringLiteral("2*Hypot(area("));
  // There are exactly two hook calls, one per insertion.
  QCOMPARE(Snapshots, 2);
  // Nothing to complete after a bracket or for one letter.
  QVERIFY(!Completer.Update());
  Editor.insertPlainText(QStringLiteral("h"));
  QVERIFY(!Completer.Update());
  QVERIFY(!Completer.popup()->isVisible());
}

// The preview computes on another thread and reports through Ready, whose first argument is the
// text; each Request is followed by a wait of up to ten seconds. The C locale keeps the digits
// ungrouped.
void TestPageFeatures::PreviewText() {
  TPagePreview Preview;
  Preview.SetLocale(QLocale::c());
  QSignalSpy Ready(&Preview, &TPagePreview::Ready);
  // The arguments are the lines, the index of the line and the decimals. "area(r) + zz" with r :=
  // 3 above gives PI*9 = 28.274..., shown with two decimals.
  Preview.Request(Page, 5, 2);
  QVERIFY(Ready.wait(10000));
  // The value, and the name it counted as 0.
  QCOMPARE(Ready.takeFirst().at(0).toString(),
           QStringLiteral("= 28.27；zz 未定义，按 0 计算"));
  // A definition line: its value; a wrong one: why.
  Preview.Request(Page, 4, 0);
  QVERIFY(Ready.wait(10000));
  QCOMPARE(Ready.takeFirst().at(0).toString(), QStringLiteral("r = 3"));
  Preview.Request(Page, 8, 0);
  QVERIFY(Ready.wait(10000));
  QCOMPARE(Ready.takeFirst().at(0).toString(),
           QStringLiteral("第 9 行：sin 是内置名称，不能重新定义"));
  Preview.SetEnglish(true);
  QStringList Lines = Page;
  Lines[5] = QStringLiteral("area(r)+");
  Preview.Request(Lines, 5, 0);
  QVERIFY(Ready.wait(10000));
  QCOMPARE(Ready.takeFirst().at(0).toString(),
           QStringLiteral("Line 6: ") +
               QString::fromStdString(TCompile::GetErrorPlain(7)));
  // Grouped as the locale groups digits; the page is not touched.
  Preview.SetLocale(QLocale(QLocale::German, QLocale::Germany));
  Lines[5] = QStringLiteral("big := 1234.5");
  Preview.Request(Lines, 5, 0);
  QVERIFY(Ready.wait(10000));
  QCOMPARE(Ready.takeFirst().at(0).toString(), QStringLiteral("big = 1.234,5"));
  Preview.SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  Lines[5] = QStringLiteral("area(r)*1000");
  // 28.274... times 1000 is 28274.33 to two decimals, grouped with a comma in US English.
  Preview.Request(Lines, 5, 2);
  QVERIFY(Ready.wait(10000));
  QCOMPARE(Ready.takeFirst().at(0).toString(), QStringLiteral("= 28,274.33"));
  // The list passed to Request still holds the text as typed, not a localised copy.
  QCOMPARE(Lines[5], QStringLiteral("area(r)*1000"));
}

void TestPageFeatures::PreviewDropsStaleResults() {
  TPagePreview Preview;
  // A five-second limit is far longer than the waits below, so the long run can only have ended
  // early if the newer request stopped it.
  Preview.SetTimeoutMs(5000);
  QSignalSpy Ready(&Preview, &TPagePreview::Ready);
  // A long integral, then the next key: only the newest text arrives, and
  // the long run is stopped rather than left to its time limit.
  QStringList Lines = {QStringLiteral("FF(0,1,x,1e9,FF(0,1,y,1e9,x*y))")};
  Preview.Request(Lines, 0, 0);
  // The pause gives the worker time to start the long integral before the second request arrives.
  QTest::qWait(50);
  Lines << QStringLiteral("1+1");
  Preview.Request(Lines, 1, 0);
  QVERIFY(Ready.wait(10000));
  // Exactly one Ready arrives, and it is for "1+1".
  QCOMPARE(Ready.size(), 1);
  QCOMPARE(Ready.takeFirst().at(0).toString(), QStringLiteral("= 2"));
  // A further pause would catch any late Ready from the first request; none may come, and nothing
  // may still be running.
  QTest::qWait(100);
  QCOMPARE(Ready.size(), 0);
  QVERIFY(!Preview.IsRunning());
  // Cancelled without a newer request: nothing arrives.
  Preview.Request(Lines, 1, 0);
  // Cancelling straight after a request suppresses its result entirely.
  Preview.Cancel();
  QVERIFY(!Ready.wait(300));
}

void TestPageFeatures::PreviewCancelStopsExpandingDefinitions() {
  // A long chain of functions takes the worker a while to expand without
  // running anything; a cancelled request stops expanding at once, so
  // that typing on does not pile up work for every key.
  QStringList Lines = {QStringLiteral("f0(x) := x")};
  // Three thousand functions, each adding 1 to the one above, so the last line calls f2999 and, if
  // it ran to the end, would give 3000.
  constexpr int Count = 3000;
  for (int i = 1; i < Count; ++i)
    Lines << QStringLiteral("f%1(x) := f%2(x)+1").arg(i).arg(i - 1);
  Lines << QStringLiteral("f%1(1)").arg(Count - 1);
  TPagePreview Preview;
  QSignalSpy Ready(&Preview, &TPagePreview::Ready);
  // Index Count is the call line, the last in the list.
  Preview.Request(Lines, Count, 0);
  QTest::qWait(200);
  // After 200 ms the worker is still busy, so the cancel below interrupts real work.
  QVERIFY(Preview.IsRunning());
  Preview.Cancel();
  // The global pool must empty within three seconds, and no Ready may have arrived.
  QVERIFY(QThreadPool::globalInstance()->waitForDone(3000));
  QCOMPARE(Ready.size(), 0);
}

// LocaliseNumber rewrites the text of a result: the integer part is grouped and the decimal point
// replaced as the locale writes them. With an exponent, only the decimal point changes; INF is
// left alone; a digit string too long to group comes back as given.
void TestPageFeatures::LocalisedNumbers_data() {
  QTest::addColumn<QString>("Value");
  QTest::addColumn<QLocale>("Locale");
  QTest::addColumn<QString>("Shown");
  const QLocale English(QLocale::English, QLocale::UnitedStates);
  const QLocale German(QLocale::German, QLocale::Germany);
  const QLocale Chinese(QLocale::Chinese, QLocale::China);
  QTest::newRow("grouped") << "12345.678" << English << "12,345.678";
  QTest::newRow("German") << "12345.678" << German << "12.345,678";
  QTest::newRow("Chinese") << "1234567" << Chinese << "1,234,567";
  QTest::newRow("negative") << "-1234567" << English << "-1,234,567";
  QTest::newRow("small") << "0.001" << German << "0,001";
  QTest::newRow("exponent") << "1.5E-7" << German << "1,5E-7";
  QTest::newRow("not a number") << "INF" << English << "INF";
  QTest::newRow("too long to group")
      << "1234567890123456789012.5" << English << "1234567890123456789012.5";
}

// Each row compares the whole returned string.
void TestPageFeatures::LocalisedNumbers() {
  QFETCH(QString, Value);
  QFETCH(QLocale, Locale);
  QFETCH(QString, Shown);
  QCOMPARE(LocaliseNumber(Value, Locale), Shown);
}

// QTEST_MAIN creates the application object that the widgets need and runs every private slot in
// declaration order. The .moc include below compiles the meta-object code that Q_OBJECT requires
// for a class defined in a .cpp file.
QTEST_MAIN(TestPageFeatures)
#include "test_page_features.moc"
