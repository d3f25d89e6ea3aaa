/*
 * Builds the Qt style sheets and the two standard buttons of the message boxes. bannerStyle
 * colours a label with a scheme's vertical gradient, and glassStyle gives push buttons a glassy
 * two-stop gradient that both button makers apply with their own pane colour.
 */
#include "foundation/boxes/style.h"

#include <QPushButton>

namespace noravik::foundation {

namespace {
// Writes only red, green and blue, so any alpha in the colour is dropped.
QString rgb(const QColor& c) {
  return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}
}  // namespace

QString bannerStyle(const MsgColours& colours) {
  return QStringLiteral(
             "QLabel { color: %1; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %2, stop:1 %3); "
             "}")
      .arg(rgb(colours.text), rgb(colours.top), rgb(colours.bottom));
}

QString glassStyle(const QColor& pane, const QColor& text, const QColor& shine) {
  // The top shade is the per-channel integer average of pane and shine; for the cancel button, red
  // (255,0,0) with (192,192,192) gives (223,96,96).
  QColor light = QColor::fromRgb((pane.red() + shine.red()) / 2, (pane.green() + shine.green()) / 2,
                                 (pane.blue() + shine.blue()) / 2);
  // The top half fades from that shade to the pane colour, which also fills the lower half and the
  // pressed state.
  return QStringLiteral(
             "QPushButton { color: %1; border: 1px solid black; outline: 1px solid rgb(211,211,211);"
             " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %2, stop:0.5 %3, stop:1 %3); }"
             " QPushButton:focus { border: 2px solid black; }"
             " QPushButton:pressed { background: %3; }"
             " QPushButton:disabled { color: rgb(96,96,96); }")
      .arg(rgb(text), rgb(light), rgb(pane));
}

QString okCaption() {
  return QStringLiteral("&Aceptar");
}
QString cancelCaption() {
  return QStringLiteral("&Cancelar");
}

// The button is parented to `parent`, which then owns it; the caller places and connects it.
QPushButton* makeOkButton(QWidget* parent, const QString& caption, const QFont& font) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QStringLiteral("ok"));
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(glassStyle(QColor(0, 128, 0), Qt::white));
  return button;
}

QPushButton* makeCancelButton(QWidget* parent, const QString& caption, const QFont& font) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QStringLiteral("cancel"));
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(glassStyle(QColor(255, 0, 0), Qt::white, QColor(192, 192, 192)));
  return button;
}

}  // namespace noravik::foundation
