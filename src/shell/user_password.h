#pragma once

#include <QDialog>
#include <string>

#include "shell/user_file.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/panels.h"

namespace noravik::shell {

// "Cambio de Contraseña": the current password (masked, checked against the user's hash when it is
// asked), the new one and its confirmation, equal exactly. Closes with 1 ("&Aplicar") or 2.
class TUserPassw : public QDialog {
  Q_OBJECT
 public:
  // `user` is whose password changes; `askCurrent` false when a supervisor changes another user's or
  // the user is new.
  TUserPassw(const ZUser& user, bool askCurrent, const QString& title, QWidget* parent = nullptr);

  ui::TGroupBox* oGroup;
  ui::TEdit* oCurrPass;   // current password
  ui::TEdit* oCurrPass2;  // new
  ui::TEdit* oCurrPass3;  // confirmation
  ui::TGlassBtn* oBtnAplicar;
  ui::TGlassBtn* oBtnDescartar;

  // Checks the current password once it has been typed (Enter or leaving the field); the new and
  // confirmation fields open only after it matched.
  void EditModCheckState();
  void BtnIngresarCheckState();
  bool ButtAplicarClick();
  // The new password after result 1.
  std::string newPassword() const { return oCurrPass2->text().toStdString(); }

 private:
  const ZUser& user_;
  bool askCurrent_;
  bool currentOk_;
};

}  // namespace noravik::shell
