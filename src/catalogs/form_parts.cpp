#include "catalogs/form_parts.h"

#include <QHBoxLayout>

#include "ui/button_row.h"

namespace noravik::catalogs {

ui::TEdit* newEdit(QWidget* parent, int maxLength, bool capitals) {
  auto* e = new ui::TEdit(parent);
  e->setMaxLength(maxLength);
  if (capitals)
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
      if (t == t.toUpper()) return;
      const int pos = e->cursorPosition();
      e->setText(t.toUpper());
      e->setCursorPosition(pos);
    });
  return e;
}

std::pair<QPushButton*, QPushButton*> addSaveCancel(QBoxLayout* layout, QWidget* parent) {
  auto* save = new QPushButton(QStringLiteral("&Grabar"), parent);
  auto* cancel = new QPushButton(QStringLiteral("&Cancelar"), parent);
  layout->addLayout(ui::buttonsAtRight({save, cancel}));
  return {save, cancel};
}

}  // namespace noravik::catalogs
