/*
 * The authorisation window collects a user name and password and asks the session whether that
 * user holds right nItem. MSGAUTHORIZE runs the window modally and hands back the trimmed name.
 * conversionApproval puts a yes/no question in front of the window and then opens the approver's
 * file to require a supervisor. The name field is turned to capitals as it is typed, and the OK
 * button is enabled only while both fields hold text. The password reaches a std::string only for
 * the call to authorize and is cleansed right after.
 */
#include "shell/user_authorize.h"

#include <QGridLayout>
#include <QLabel>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/fonts.h"
#include "foundation/boxes/message_box.h"
#include "shell/rights_tree.h"
#include "shell/user_dialog_parts.h"
#include "shell/user_file.h"

namespace noravik::shell {

TAuthorization::TAuthorization(UserSession& session, int item, QWidget* parent)
    : QDialog(parent), nItem(item), session_(session) {
  setWindowTitle(QStringLiteral("Autorización"));
  setFixedSize(471, 265);
  setStyleSheet(QStringLiteral(
      "TAuthorization { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white, stop:1 #800000); }"
      "QLabel { color: yellow; font-weight: bold; }"));
  oNameUser = new ui::TEdit(this);
  oNameUser->setFont(foundation::programFont("MS Sans Serif", 14));
  oNameUser->setMaxLength(20);
  oPassword = new ui::TEdit(this);
  oPassword->setFont(foundation::programFont("MS Sans Serif", 14));
  oPassword->setEchoMode(QLineEdit::Password);
  goBackButtons(this, oBtnOk, oBtnCancel, QStringLiteral("&Aceptar"), QStringLiteral("&Cancelar"),
                [this] { BtnOkClick(); });

  auto* grid = new QGridLayout(this);
  grid->setColumnMinimumWidth(0, 179);  // the key image's place
  captionedRows(grid, 0, 1, {{QStringLiteral("Usuario:"), oNameUser}, {QStringLiteral("Clave:"), oPassword}});
  grid->addWidget(oBtnOk, 2, 1);
  grid->addWidget(oBtnCancel, 2, 2);

  typedInCapitals(oNameUser);
  // The name is watched through textEdited, which only typing emits. The password is watched
  // through textChanged, so the clear() after a refused attempt also disables OK.
  connect(oNameUser, &QLineEdit::textEdited, this, [this] { BtnOkCheckState(); });
  connect(oPassword, &QLineEdit::textChanged, this, [this] { BtnOkCheckState(); });
  // Both fields start empty, so the window opens with OK disabled.
  BtnOkCheckState();
}

void TAuthorization::BtnOkCheckState() {
  oBtnOk->setEnabled(!oNameUser->text().trimmed().isEmpty() && !oPassword->text().isEmpty());
}

bool TAuthorization::BtnOkClick() {
  // It is reset on every attempt, so only the attempt that closes the window leaves it true.
  lUserOk = false;
  std::string password = oPassword->text().toStdString();
  const UserCheck check = session_.authorize(oNameUser->text().toStdString(), password, nItem);
  crypto::cleanse(password);
  if (!check.ok) {
    // Clearing the password emits textChanged, which disables OK until a new password is typed.
    oPassword->clear();
    foundation::ZMSGINFO(check.message);
    return false;
  }
  lUserOk = true;
  // 1 is the result MSGAUTHORIZE waits for; Cancel closes the window with 2.
  done(1);
  return true;
}

bool MSGAUTHORIZE(UserSession& session, std::string& user, int item, const std::string& title) {
  TAuthorization window(session, item);
  window.setWindowTitle(QString::fromStdString(title.empty() ? std::string("Autorización") : title));
  // Both the result 1 and lUserOk are required, so closing the window any other way counts as not
  // approved.
  if (foundation::runMsgDialog(window, false) != 1 || !window.lUserOk) return false;
  user = window.oNameUser->text().trimmed().toStdString();
  return true;
}

bool MSGAUTHORIZE(const std::string& title, std::string& user, int item) {
  // There may be no installed session, in which case the answer is false without showing any
  // window.
  UserSession* session = UserSession::installed();
  return session && MSGAUTHORIZE(*session, user, item, title);
}

std::function<std::string(const std::string& question)> conversionApproval(UserSession& session) {
  // The session is captured by reference, so the returned function must not outlive it. An empty
  // answer means refused.
  return [&session](const std::string& question) -> std::string {
    const std::string title = "Conversión de Usuario";
    if (!foundation::ZMSGYESNO(question + "\r\n¿ Desea que un supervisor lo autorice ?", title, 2)) return {};
    std::string user;
    // The window checks the user-control right. Below, the approver must also be of the supervisor
    // level; holding the right alone is not enough.
    if (!MSGAUTHORIZE(session, user, kRightUserControl, title)) return {};
    // The approver's file is opened again by the name that was approved. A file that fails to open
    // refuses the conversion, just as a non-supervisor does.
    ZUser approver(session.files());
    if (!approver.Open(user) || !approver.UsrSupervisor()) {
      foundation::ZMSGSTOP("Sólo un supervisor puede autorizar la conversión.", title);
      return {};
    }
    return approver.cName;
  };
}

}  // namespace noravik::shell
