// A status-bar label that never cuts a message mid-character: text wider
// than the pane ends in an ellipsis, and the whole text shows as a tooltip.
#pragma once

#include <QLabel>

class TStatusLabel : public QLabel {
  Q_OBJECT

public:
  using QLabel::QLabel;

  QSize minimumSizeHint() const override;
  // The text as the pane shows it: text() itself when it fits.
  QString ShownText() const;

protected:
  bool event(QEvent *Event) override;
  void paintEvent(QPaintEvent *Event) override;
};
