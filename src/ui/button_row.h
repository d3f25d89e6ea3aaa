#pragma once

#include <QHBoxLayout>
#include <QWidget>
#include <initializer_list>

namespace noravik::ui {

// A row of buttons kept to the right, in the order given.
inline QHBoxLayout* buttonsAtRight(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QWidget* button : buttons) row->addWidget(button);
  return row;
}

// A field with a button beside it ("..." to look for a file), the field taking the room.
inline QHBoxLayout* withButton(QWidget* field, QWidget* button) {
  auto* row = new QHBoxLayout;
  row->addWidget(field, 1);
  row->addWidget(button);
  return row;
}

}  // namespace noravik::ui
