#pragma once

// Parts the log-in and user windows share.

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <initializer_list>
#include <utility>

#include "ui/buttons.h"

namespace noravik::shell {

// The pair of buttons a user window closes with: the green one that goes on (the default button, which
// runs `onGo`) and the red one that leaves (the window closes with 2).
inline void goBackButtons(QDialog* dialog, ui::TGlassBtn*& go, ui::TGlassBtn*& back, const QString& goText,
                          const QString& backText, const std::function<void()>& onGo) {
  go = new ui::TGlassBtn(goText, dialog);
  go->SetPane(QColor(0, 128, 0), Qt::white);
  go->setDefault(true);
  back = new ui::TGlassBtn(backText, dialog);
  back->SetPane(QColor(192, 0, 0), Qt::white);
  QObject::connect(go, &QPushButton::clicked, dialog, onGo);
  QObject::connect(back, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
}

// Rows of a caption and its field in `grid`, from `row` down, the captions in `column` and the fields
// beside them.
inline void captionedRows(QGridLayout* grid, int row, int column,
                          std::initializer_list<std::pair<QString, QWidget*>> rows) {
  for (const auto& [caption, field] : rows) {
    grid->addWidget(new QLabel(caption, grid->parentWidget()), row, column);
    grid->addWidget(field, row++, column + 1);
  }
}

// A user name typed in capitals, the cursor left where it was.
inline void typedInCapitals(QLineEdit* edit) {
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    const int at = edit->cursorPosition();
    edit->setText(text.toUpper());
    edit->setCursorPosition(at);
  });
}

}  // namespace noravik::shell
