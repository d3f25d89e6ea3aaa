#pragma once

// What the array grid's and the data grid's tests share: the generated rows' keys and names, the
// window the grid sits in, and the answers given to the views and font dialogs.

#include <QDialog>
#include <QFont>
#include <QFontComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

namespace noravik::testing {

inline const char* const kGridNames[] = {"MARTA ABAD",  "LUIS CABRERA", "ANA BARRIOS", "JUAN CASTRO",
                                         "ROSA DIAZ",   "PEDRO AB",     "CARMEN FAB",  "ABEL ORTIZ",
                                         "BEATRIZ ZAB", "CÉSAR ÁVILA"};

// Row i (1-based) of `count`: a zero-filled key, and a name; the last row's name holds quotes and
// operators.
inline std::string gridKey(int i) {
  char key[12];  // room for any int the format could write
  std::snprintf(key, sizeof key, "%05d", i);
  return key;
}
inline std::string gridName(int i, int count) {
  return i == count ? "x' .OR. .T. .OR. 'x" : kGridNames[i % 10];
}

// The window a grid under test sits in; its title names the module saved views belong to.
inline std::unique_ptr<QWidget> gridWindow() {
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle(QStringLiteral("Clientes [Clientes]"));
  window->resize(700, 500);
  return window;
}

inline void clickButton(QDialog& box, const char* name) {
  QTest::mouseClick(box.findChild<QPushButton*>(QString::fromUtf8(name)), Qt::LeftButton);
}

// The views dialog: saves the grid's view under a name; applies the first view listed.
inline void saveView(QDialog& box, const char* name) {
  box.findChild<QLineEdit*>(QStringLiteral("name"))->setText(QString::fromUtf8(name));
}
inline void pickFirstView(QDialog& box) {
  box.findChild<QListWidget*>(QStringLiteral("views"))->setCurrentRow(0);
}

// The font dialog: a face and a size, saved.
inline void saveFont(QDialog& box, const char* face, int size) {
  box.findChild<QFontComboBox*>(QStringLiteral("face"))->setCurrentFont(QFont(QString::fromUtf8(face)));
  box.findChild<QSpinBox*>(QStringLiteral("size"))->setValue(size);
  clickButton(box, "save");
}

}  // namespace noravik::testing
