#pragma once

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QString>
#include <functional>
#include <string>
#include <utility>

#include "foundation/boxes/message_box.h"
#include "ui/buttons.h"
#include "ui/dialog_buttons.h"
#include "ui/tform.h"

// What the complements' windows make their dialogs with (the Carta Porte's and the invoice's
// complement dialogs alike).
namespace noravik::complements::dialog_parts {

inline QString q(const std::string& s) {
  return QString::fromStdString(s);
}

inline std::string s(const QString& t) {
  return t.trimmed().toStdString();
}

// A button with `caption` at the end of `bar`.
inline ui::TButton* button(QWidget* parent, QBoxLayout* bar, const char* caption) {
  auto* b = new ui::TButton(QString::fromUtf8(caption), parent);
  bar->addWidget(b);
  return b;
}

using ui::dialogButtons;

// "&Aplicar" of a dialog that checks what it holds: closes it with 1 when `problems` is empty;
// otherwise they are told in a stop box titled `title` and the dialog stays.
inline void aplicarSiValido(ui::TForm& dialog, const std::string& problems, const std::string& title) {
  if (!problems.empty()) {
    foundation::ZMSGSTOP(problems, title);
    return;
  }
  dialog.done(1);
}

}  // namespace noravik::complements::dialog_parts
