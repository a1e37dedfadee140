/*
 * Renders a small subset of SVG with QPainter and wraps it as a QIcon engine. PaintSvg streams the
 * document with QXmlStreamReader and keeps a TStyle stack that mirrors the nesting: each start
 * element pushes its parent's style updated by its own attributes, and each end element pops it.
 * The svg element sets the view-box transform, and each later shape becomes a QPainterPath drawn
 * by Draw. TSvgIconEngine keeps the document bytes and paints them again for every size and mode.
 */
#include "gui/svg_icon.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QXmlStreamReader>
#include <vector>

namespace {

// Drawing attributes, inherited from the enclosing elements.
struct TStyle {
  QString Fill = QStringLiteral("black");
  QString Stroke = QStringLiteral("none");
  double StrokeWidth = 1.0;
  Qt::PenCapStyle Cap = Qt::FlatCap;
  Qt::PenJoinStyle Join = Qt::MiterJoin;
  double Opacity = 1.0;
};

// The parent's style is taken by value, and only the attributes present replace it. Opacity
// multiplies, so 0.5 inside 0.5 draws at 0.25. An unreadable stroke-width becomes 0, which Draw
// treats as no stroke.
TStyle ReadStyle(const QXmlStreamAttributes &Attributes, TStyle Style) {
  auto Value = [&](const char *Name) {
    return Attributes.value(QLatin1String(Name)).toString();
  };
  if (Attributes.hasAttribute("fill"))
    Style.Fill = Value("fill");
  if (Attributes.hasAttribute("stroke"))
    Style.Stroke = Value("stroke");
  if (Attributes.hasAttribute("stroke-width"))
    Style.StrokeWidth = Value("stroke-width").toDouble();
  if (Attributes.hasAttribute("stroke-linecap")) {
    const QString Cap = Value("stroke-linecap");
    Style.Cap = Cap == "round"    ? Qt::RoundCap
                : Cap == "square" ? Qt::SquareCap
                                  : Qt::FlatCap;
  }
  if (Attributes.hasAttribute("stroke-linejoin")) {
    const QString Join = Value("stroke-linejoin");
    Style.Join = Join == "round"   ? Qt::RoundJoin
                 : Join == "bevel" ? Qt::BevelJoin
                                   : Qt::MiterJoin;
  }
  if (Attributes.hasAttribute("opacity"))
    Style.Opacity *= Value("opacity").toDouble();
  return Style;
}

QColor ColorOf(const QString &Text, const QColor &CurrentColor) {
  if (Text == QLatin1String("currentColor"))
    return CurrentColor;
  return QColor::fromString(Text);
}

// Reads the numbers of a path's data or a points list.
class TNumberReader {
public:
  explicit TNumberReader(const QString &Text) : Text(Text) {}
  void SkipSeparators() {
    while (Position < Text.size() &&
           (Text[Position].isSpace() || Text[Position] == ','))
      ++Position;
  }
  // Separators are skipped in either case. A sign or a lone dot counts as the start of a number.
  bool AtNumber() {
    SkipSeparators();
    if (Position >= Text.size())
      return false;
    const QChar c = Text[Position];
    return c.isDigit() || c == '-' || c == '+' || c == '.';
  }
  bool AtEnd() {
    SkipSeparators();
    return Position >= Text.size();
  }
  QChar TakeChar() { return Text[Position++]; }
  // Reads an optional sign, digits with at most one point, and an optional exponent, then converts
  // that span. A second point ends the number, so "1.5.5" gives 1.5 then .5, and "10-5" gives 10
  // then -5. An empty span converts to 0.
  double Number() {
    SkipSeparators();
    const qsizetype Start = Position;
    if (Position < Text.size() &&
        (Text[Position] == '-' || Text[Position] == '+'))
      ++Position;
    bool Dot = false;
    while (Position < Text.size() &&
           (Text[Position].isDigit() || (!Dot && Text[Position] == '.'))) {
      Dot = Dot || Text[Position] == '.';
      ++Position;
    }
    if (Position < Text.size() &&
        (Text[Position] == 'e' || Text[Position] == 'E')) {
      ++Position;
      if (Position < Text.size() &&
          (Text[Position] == '-' || Text[Position] == '+'))
        ++Position;
      while (Position < Text.size() && Text[Position].isDigit())
        ++Position;
    }
    return Text.mid(Start, Position - Start).toDouble();
  }

private:
  const QString &Text;
  qsizetype Position = 0;
};

// A command letter is read only when no number comes next, so the last command repeats for each
// further group of numbers. For a lower-case command, Origin is the pen position at the start of
// each repetition. Start is kept for Z, and LastControl together with LastCommand lets S mirror
// the previous curve.
QPainterPath ParsePath(const QString &Data) {
  QPainterPath Path;
  TNumberReader Reader(Data);
  QChar Command;
  QPointF Current, Start, LastControl;
  QChar LastCommand;
  while (!Reader.AtEnd()) {
    if (!Reader.AtNumber())
      Command = Reader.TakeChar();
    else if (Command.isNull())
      return Path; // numbers before any command: not a path
    const bool Relative = Command.isLower();
    const QPointF Origin = Relative ? Current : QPointF();
    auto Point = [&]() {
      const double x = Reader.Number();
      const double y = Reader.Number();
      return Origin + QPointF(x, y);
    };
    switch (Command.toUpper().unicode()) {
    case 'M':
      Current = Start = Point();
      Path.moveTo(Current);
      Command = Relative ? QChar('l') : QChar('L'); // further pairs draw lines
      break;
    case 'L':
      Current = Point();
      Path.lineTo(Current);
      break;
    case 'H':
      // With the pen at (3,4), "h 2" moves to (5,4) and "H 2" moves to (2,4).
      Current.setX((Relative ? Current.x() : 0) + Reader.Number());
      Path.lineTo(Current);
      break;
    case 'V':
      Current.setY((Relative ? Current.y() : 0) + Reader.Number());
      Path.lineTo(Current);
      break;
    case 'C': {
      const QPointF c1 = Point(), c2 = Point(), End = Point();
      Path.cubicTo(c1, c2, End);
      LastControl = c2;
      Current = End;
      break;
    }
    case 'S': {
      // The pen at (10,0) with a last control point of (8,2) gives (12,-2). After anything other
      // than C or S, the first control point is the pen itself.
      const QPointF c1 = QString("CcSs").contains(LastCommand)
                             ? 2 * Current - LastControl
                             : Current;
      const QPointF c2 = Point(), End = Point();
      Path.cubicTo(c1, c2, End);
      LastControl = c2;
      Current = End;
      break;
    }
    case 'Q': {
      const QPointF c = Point(), End = Point();
      Path.quadTo(c, End);
      LastControl = c;
      Current = End;
      break;
    }
    case 'Z':
      Path.closeSubpath();
      Current = Start;
      break;
    // Letters such as A or T stop parsing, and what has been drawn so far is kept.
    default:
      return Path; // a command this reader does not draw
    }
    LastCommand = Command;
  }
  return Path;
}

// An odd trailing number gets y 0, because Number on the exhausted text converts an empty span.
QPolygonF ParsePoints(const QString &Text) {
  QPolygonF Polygon;
  TNumberReader Reader(Text);
  while (Reader.AtNumber()) {
    const double x = Reader.Number();
    const double y = Reader.Number();
    Polygon << QPointF(x, y);
  }
  return Polygon;
}

// The stroke is drawn after the fill, so it covers the fill's edge. Save and restore keep this
// shape's opacity out of the next one.
void Draw(QPainter &Painter, const QPainterPath &Shape, const TStyle &Style,
          const QColor &CurrentColor) {
  Painter.save();
  Painter.setOpacity(Painter.opacity() * Style.Opacity);
  if (Style.Fill != QLatin1String("none"))
    Painter.fillPath(Shape, ColorOf(Style.Fill, CurrentColor));
  if (Style.Stroke != QLatin1String("none") && Style.StrokeWidth > 0) {
    QPen Pen(ColorOf(Style.Stroke, CurrentColor), Style.StrokeWidth,
             Qt::SolidLine, Style.Cap, Style.Join);
    Painter.strokePath(Shape, Pen);
  }
  Painter.restore();
}

class TSvgIconEngine : public QIconEngine {
public:
  explicit TSvgIconEngine(QByteArray Document)
      : Document(std::move(Document)) {}
  // currentColor is the button text from the Disabled group for disabled icons and from the Active
  // group otherwise. The icon state is ignored.
  void paint(QPainter *Painter, const QRect &Rect, QIcon::Mode Mode,
             QIcon::State) override {
    const QPalette Palette = QApplication::palette();
    const QColor Color = Palette.color(
        Mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
        QPalette::ButtonText);
    PaintSvg(*Painter, Document, Rect, Color);
  }
  QPixmap pixmap(const QSize &Size, QIcon::Mode Mode,
                 QIcon::State State) override {
    return scaledPixmap(Size, Mode, State, 1.0);
  }
  // For a 16×16 request at scale 2, this paints 32×32 device pixels that lay out as 16×16. The
  // inner scope ends the painter before the pixmap is returned.
  QPixmap scaledPixmap(const QSize &Size, QIcon::Mode Mode, QIcon::State State,
                       qreal Scale) override {
    QPixmap Pixmap(Size * Scale);
    Pixmap.fill(Qt::transparent);
    {
      QPainter Painter(&Pixmap);
      paint(&Painter, QRect(QPoint(), Size * Scale), Mode, State);
    }
    Pixmap.setDevicePixelRatio(Scale);
    return Pixmap;
  }
  QIconEngine *clone() const override { return new TSvgIconEngine(Document); }

private:
  QByteArray Document;
};

} // namespace

// Returns true only when an svg element with a usable viewBox came first and the XML parsed
// without error. The painter is restored at the end, so the transform does not carry over to later
// drawing.
bool PaintSvg(QPainter &Painter, const QByteArray &Document,
              const QRectF &Target, const QColor &CurrentColor) {
  QXmlStreamReader Reader(Document);
  std::vector<TStyle> Styles;
  bool Started = false;
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing);
  while (!Reader.atEnd()) {
    const auto Token = Reader.readNext();
    if (Token == QXmlStreamReader::EndElement) {
      // Every start element pushes a style, including svg and g, so each end element pops its own.
      if (!Styles.empty())
        Styles.pop_back();
      continue;
    }
    if (Token != QXmlStreamReader::StartElement)
      continue;
    const QXmlStreamAttributes Attributes = Reader.attributes();
    auto Number = [&](const char *Name) {
      return Attributes.value(QLatin1String(Name)).toDouble();
    };
    const QStringView Name = Reader.name();
    const TStyle Style =
        ReadStyle(Attributes, Styles.empty() ? TStyle{} : Styles.back());
    Styles.push_back(Style);
    if (Name == QLatin1String("svg")) {
      // The viewBox is split only on spaces, so a comma-separated, missing or zero-sized box stops
      // drawing before anything is painted.
      const QList<QStringView> Box =
          Attributes.value(QLatin1String("viewBox"))
              .split(QLatin1Char(' '), Qt::SkipEmptyParts);
      if (Box.size() != 4)
        break;
      const QRectF View(Box[0].toDouble(), Box[1].toDouble(), Box[2].toDouble(),
                        Box[3].toDouble());
      if (View.isEmpty())
        break;
      // Fits the box inside Target and centres it: a 24×24 box in a 32×16 target is scaled by
      // 16/24.
      const double Scale = std::min(Target.width() / View.width(),
                                    Target.height() / View.height());
      Painter.translate(Target.center());
      Painter.scale(Scale, Scale);
      Painter.translate(-View.center());
      Started = true;
      continue;
    }
    if (!Started)
      break;
    QPainterPath Shape;
    if (Name == QLatin1String("path")) {
      Shape = ParsePath(Attributes.value(QLatin1String("d")).toString());
    } else if (Name == QLatin1String("rect")) {
      const double r = Number("rx");
      Shape.addRoundedRect(Number("x"), Number("y"), Number("width"),
                           Number("height"), r, r);
    } else if (Name == QLatin1String("circle")) {
      Shape.addEllipse(QPointF(Number("cx"), Number("cy")), Number("r"),
                       Number("r"));
    } else if (Name == QLatin1String("ellipse")) {
      Shape.addEllipse(QPointF(Number("cx"), Number("cy")), Number("rx"),
                       Number("ry"));
    } else if (Name == QLatin1String("line")) {
      Shape.moveTo(Number("x1"), Number("y1"));
      Shape.lineTo(Number("x2"), Number("y2"));
    } else if (Name == QLatin1String("polyline") ||
               Name == QLatin1String("polygon")) {
      const QPolygonF Points =
          ParsePoints(Attributes.value(QLatin1String("points")).toString());
      Shape.addPolygon(Points);
      if (Name == QLatin1String("polygon"))
        Shape.closeSubpath();
    }
    // Elements that make no shape, such as g, draw nothing but still pass their style on to their
    // children.
    if (!Shape.isEmpty())
      Draw(Painter, Shape, Style, CurrentColor);
  }
  Painter.restore();
  return Started && !Reader.hasError();
}

// The file is read once, and the engine parses the bytes again at each paint. Only a file that
// cannot be opened gives a null icon.
QIcon SvgIcon(const QString &ResourcePath) {
  QFile File(ResourcePath);
  if (!File.open(QIODevice::ReadOnly))
    return QIcon();
  return QIcon(new TSvgIconEngine(File.readAll()));
}
