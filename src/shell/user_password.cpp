/*
 * Password change window: when `askCurrent` is set, the current password has to match the user's
 * hash before the new and confirmation fields open; otherwise currentOk_ starts true and they are
 * open at once. The current password is hashed once per try, when its field is left, and any edit
 * to that field closes the new fields again. "&Aplicar" is enabled only for a non-empty new
 * password equal to its confirmation, and the click also applies newPasswordError's length rule.
 * The window saves nothing: after result 1 the caller reads newPassword().
 */
#include "shell/user_password.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/boxes/fonts.h"
#include "foundation/boxes/message_box.h"
#include "shell/user_dialog_parts.h"
#include "shell/user_session.h"

namespace noravik::shell {

// currentOk_ is the gate for the new-password fields: true from the start when no current password
// is asked.
TUserPassw::TUserPassw(const ZUser& user, bool askCurrent, const QString& title, QWidget* parent)
    : QDialog(parent), user_(user), askCurrent_(askCurrent), currentOk_(!askCurrent) {
  setWindowTitle(QStringLiteral("Cambio de Contraseña"));
  setFixedSize(472, 394);
  setModal(true);
  oGroup = new ui::TGroupBox(QStringLiteral("Usuario: ") + title, this);
  oGroup->setFont(foundation::programFont("Arial", 20, 700));
  oGroup->setStyleSheet(QStringLiteral("QGroupBox { color: blue; }"));
  auto edit = [this](const QString& hint) {
    auto* e = new ui::TEdit(oGroup);
    e->setFont(foundation::programFont("Arial", 22));
    e->setEchoMode(QLineEdit::Password);
    e->setPlaceholderText(hint);
    return e;
  };
  oCurrPass = edit(QStringLiteral("Contraseña Actual"));
  oCurrPass2 = edit(QStringLiteral("Contraseña Nueva"));
  oCurrPass3 = edit(QStringLiteral("Confirmar Contraseña"));
  oCurrPass->setEnabled(askCurrent);
  auto* fields = new QVBoxLayout(oGroup);
  fields->addWidget(oCurrPass);
  fields->addWidget(oCurrPass2);
  fields->addWidget(oCurrPass3);

  goBackButtons(this, oBtnAplicar, oBtnDescartar, QStringLiteral("&Aplicar"), QStringLiteral("&Descartar"),
                [this] { ButtAplicarClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(oBtnAplicar);
  buttons->addWidget(oBtnDescartar);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(oGroup, 1);
  layout->addLayout(buttons);

  // textEdited fires only on the user's typing, so any change to the current password voids an
  // earlier match until the field is left again.
  connect(oCurrPass, &QLineEdit::textEdited, this, [this] {
    currentOk_ = false;
    BtnIngresarCheckState();
  });
  connect(oCurrPass, &QLineEdit::editingFinished, this, [this] { EditModCheckState(); });
  connect(oCurrPass2, &QLineEdit::textChanged, this, [this] { BtnIngresarCheckState(); });
  connect(oCurrPass3, &QLineEdit::textChanged, this, [this] { BtnIngresarCheckState(); });
  BtnIngresarCheckState();
}

// A match already made is not checked again, and an empty field is never hashed.
void TUserPassw::EditModCheckState() {
  // One slow hash per try, when the field is left, not one per key.
  if (askCurrent_ && !currentOk_ && !oCurrPass->text().isEmpty()) {
    std::string typed = oCurrPass->text().toStdString();
    currentOk_ = user_.PassWOk(typed);
    crypto::cleanse(typed);
  }
  BtnIngresarCheckState();
}

// Recomputes the whole state from the fields each time, so it can be called after any change in
// any order.
void TUserPassw::BtnIngresarCheckState() {
  oCurrPass2->setEnabled(currentOk_);
  oCurrPass3->setEnabled(currentOk_);
  const QString fresh = oCurrPass2->text();
  oBtnAplicar->setEnabled(currentOk_ && !fresh.isEmpty() && fresh == oCurrPass3->text());
}

// The state is recomputed because the method may be called without the button. newPasswordError
// adds the minimum length, counted after trailing spaces are dropped.
bool TUserPassw::ButtAplicarClick() {
  BtnIngresarCheckState();
  if (!oBtnAplicar->isEnabled()) return false;
  const std::string error =
      newPasswordError(oCurrPass2->text().toStdString(), oCurrPass3->text().toStdString());
  if (!error.empty()) {
    foundation::ZMSGSTOP(error);
    return false;
  }
  done(1);
  return true;
}

}  // namespace noravik::shell
