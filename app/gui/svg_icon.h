// Tool-bar pictures drawn from our own small SVG files.
//
// The pictures use a small part of SVG (rect, circle, ellipse, line,
// polyline, polygon, path with lines and Bezier curves; fill,
// stroke, stroke-width, stroke-linecap/linejoin and opacity, inherited
// from <svg> and <g>). "currentColor" takes the palette's text colour, so
// the pictures follow light and dark themes; they are drawn at the
// device's pixel ratio, so they stay sharp on high-DPI screens.
#pragma once

#include <QByteArray>
#include <QIcon>

class QPainter;
class QRectF;
class QColor;

// The icon of an SVG resource; a null icon when it cannot be read.
QIcon SvgIcon(const QString &ResourcePath);

// Draws an SVG document into Target with CurrentColor for "currentColor";
// false when the document is not usable.
bool PaintSvg(QPainter &Painter, const QByteArray &Document,
              const QRectF &Target, const QColor &CurrentColor);
