/*
 * Takes snapshots of what a form holds, as "objectName=value" texts. controlValues records each
 * editing control that is not inside a grid, and typedValues adds one entry per TArrayBrowse or
 * QTableWidget that holds all its cells. abandonarDocumento asks the user the kAbandonarDocumento
 * question.
 */
#include "ui/unsaved_work.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextEdit>

#include "foundation/logs/message_hook.h"
#include "ui/array_browse.h"

namespace noravik::ui {

bool abandonarDocumento() {
  return foundation::askSystemQuestion(kAbandonarDocumento, false);
}

namespace {

// A grid's cell editor, or any control inside a grid's rows.
bool insideGrid(const QWidget& w, const QWidget& root) {
  // Walks up the parents only as far as root, so an item view that holds root itself does not
  // count.
  for (const QWidget* p = w.parentWidget(); p && p != &root; p = p->parentWidget())
    if (qobject_cast<const QAbstractItemView*>(p)) return true;
  return false;
}

}  // namespace

QStringList controlValues(const QWidget& root) {
  QStringList values;
  for (const QWidget* w : root.findChildren<QWidget*>()) {
    // Cells and editors inside grids are left to typedValues, which records only TArrayBrowse and
    // QTableWidget tables, and records them whole.
    if (insideGrid(*w, root)) continue;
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
      // Every item ends with a newline, so an empty list gives "" and a list holding only "a"
      // gives "a\n".
      for (int i = 0; i < l->count(); ++i) value += l->item(i)->text() + QLatin1Char('\n');
    } else {
      continue;
    }
    // Unnamed controls give "=value"; the entries follow the order that findChildren returns.
    values << w->objectName() + QLatin1Char('=') + value;
  }
  return values;
}

QStringList typedValues(const QWidget& root) {
  QStringList values = controlValues(root);
  for (const QTableView* grid : root.findChildren<QTableView*>()) {
    // Other table views are skipped.
    if (!qobject_cast<const TArrayBrowse*>(grid) && !qobject_cast<const QTableWidget*>(grid)) continue;
    const QAbstractItemModel* rows = grid->model();
    QString cells = grid->objectName() + QLatin1Char('=');
    // Each cell ends with a tab and each row with a newline: a 2×2 grid "g" of a,b / c,d gives
    // "g=a\tb\t\nc\td\t\n". A grid with no model gives just "g=".
    for (int r = 0; rows && r < rows->rowCount(); ++r) {
      for (int c = 0; c < rows->columnCount(); ++c)
        cells += rows->index(r, c).data().toString() + QLatin1Char('\t');
      cells += QLatin1Char('\n');
    }
    values << cells;
  }
  return values;
}

}  // namespace noravik::ui
