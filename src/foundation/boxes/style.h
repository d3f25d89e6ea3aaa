#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "foundation/boxes/message_box.h"

class QPushButton;
class QWidget;

namespace noravik::foundation {

// Style sheet of a banner: the scheme's text colour on a vertical gradient.
QString bannerStyle(const MsgColours& colours);
// Style sheet of a flat glass button: pane colour with a lighter shine at the top.
QString glassStyle(const QColor& pane, const QColor& text, const QColor& shine = QColor(255, 255, 255));

// The captions of accept and cancel buttons.
QString okCaption();      // "&Aceptar"
QString cancelCaption();  // "&Cancelar"

// Green accept and red cancel glass buttons of the boxes.
QPushButton* makeOkButton(QWidget* parent, const QString& caption, const QFont& font);
QPushButton* makeCancelButton(QWidget* parent, const QString& caption, const QFont& font);

}  // namespace noravik::foundation
