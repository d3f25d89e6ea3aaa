#pragma once

#include <QFormLayout>
#include <QString>

namespace noravik::ui {

// Puts `field` (a widget or a layout) in a new row of `form` under `caption`, none when empty, and
// answers it: a dialog makes and lays out each of its fields in one line.
template <class Field>
Field* formRow(QFormLayout* form, const char* caption, Field* field) {
  form->addRow(QString::fromUtf8(caption), field);
  return field;
}

}  // namespace noravik::ui
