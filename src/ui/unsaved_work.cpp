#include "ui/unsaved_work.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "foundation/logs/message_hook.h"

namespace noravik::ui {

bool abandonarDocumento() {
  return foundation::askSystemQuestion(kAbandonarDocumento, false);
}

QStringList controlValues(const QWidget& root) {
  QStringList values;
  for (const QWidget* w : root.findChildren<QWidget*>()) {
    QString value;
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
      value = e->text();
    } else if (const auto* p = qobject_cast<const QPlainTextEdit*>(w)) {
      value = p->toPlainText();
    } else if (const auto* t = qobject_cast<const QTextEdit*>(w)) {
      value = t->toPlainText();
    } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
      value = c->currentText();
    } else if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && b->isCheckable()) {
      value = b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    } else if (const auto* s = qobject_cast<const QAbstractSpinBox*>(w)) {
      value = s->text();
    } else if (const auto* l = qobject_cast<const QListWidget*>(w)) {
      for (int i = 0; i < l->count(); ++i) value += l->item(i)->text() + QLatin1Char('\n');
    } else {
      continue;
    }
    values << w->objectName() + QLatin1Char('=') + value;
  }
  return values;
}

}  // namespace noravik::ui
