/*
 * Paints an elided copy of the label's text, and when no tooltip is set, shows the full text as a
 * tooltip only if the text was cut. ShownText serves both painting and the tooltip, so the two
 * always agree on the width.
 */
#include "gui/status_label.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

// The width comes only from minimumWidth(), so a long message never raises the window's minimum.
QSize TStatusLabel::minimumSizeHint() const {
  // The message may shrink to an ellipsis; the window sets its own minimum.
  return {minimumWidth(), QLabel::minimumSizeHint().height()};
}

QString TStatusLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight,
                                  contentsRect().width());
}

bool TStatusLabel::event(QEvent *Event) {
  if (Event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    const auto *Help = static_cast<QHelpEvent *>(Event);
    if (ShownText() != text())
      QToolTip::showText(Help->globalPos(), text(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QLabel::event(Event);
}

void TStatusLabel::paintEvent(QPaintEvent *) {
  QPainter Painter(this);
  style()->drawItemText(&Painter, contentsRect(), static_cast<int>(alignment()),
                        palette(), isEnabled(), ShownText(), foregroundRole());
}
