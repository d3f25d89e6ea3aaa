#pragma once

#include <QBoxLayout>
#include <QDialog>
#include <QHBoxLayout>
#include <QString>
#include <functional>
#include <utility>

#include "ui/button_row.h"
#include "ui/buttons.h"

namespace noravik::ui {

// Where a row of closing buttons keeps them.
enum class ButtonsAt { Right, Left };

// The closing buttons of a dialog, in one row: `accept`, which runs `onAccept`, and `dismiss`, which
// closes the dialog with 2.
struct DialogButtons {
  QHBoxLayout* row;
  TButton* accept;
  TButton* dismiss;
};

inline DialogButtons dialogButtonRow(QDialog* dialog, const char* accept, const char* dismiss,
                                     const std::function<void()>& onAccept, ButtonsAt at = ButtonsAt::Right) {
  auto* accepting = new TButton(QString::fromUtf8(accept), dialog);
  auto* dismissing = new TButton(QString::fromUtf8(dismiss), dialog);
  QObject::connect(accepting, &QPushButton::clicked, dialog, onAccept);
  QObject::connect(dismissing, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
  if (at == ButtonsAt::Right) return {buttonsAtRight({accepting, dismissing}), accepting, dismissing};
  auto* row = new QHBoxLayout;
  row->addWidget(accepting);
  row->addWidget(dismissing);
  return {row, accepting, dismissing};
}

// The same row at the foot of `layout`, its buttons at the right.
inline std::pair<TButton*, TButton*> dialogButtons(QDialog* dialog, QBoxLayout* layout, const char* accept,
                                                   const char* dismiss,
                                                   const std::function<void()>& onAccept) {
  const DialogButtons b = dialogButtonRow(dialog, accept, dismiss, onAccept);
  layout->addLayout(b.row);
  return {b.accept, b.dismiss};
}

}  // namespace noravik::ui
