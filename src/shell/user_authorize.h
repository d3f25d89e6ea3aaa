#pragma once

#include <functional>

#include <QDialog>
#include <string>

#include "shell/user_session.h"
#include "ui/buttons.h"
#include "ui/edits.h"

namespace noravik::shell {

// "Autorización": another user approves one action that needs right `nItem`.
class TAuthorization : public QDialog {
  Q_OBJECT
 public:
  TAuthorization(UserSession& session, int item, QWidget* parent = nullptr);

  bool lUserOk = false;
  int nItem = 0;
  ui::TEdit* oNameUser;
  ui::TEdit* oPassword;
  ui::TGlassBtn* oBtnOk;
  ui::TGlassBtn* oBtnCancel;

  // "&Aceptar" is enabled while both a name and a password are typed: nothing about the user is
  // looked up before the password is given.
  void BtnOkCheckState();
  // Name, password and right are checked together; any failure shows one message and the window
  // stays.
  bool BtnOkClick();

 private:
  UserSession& session_;
};

// Asks another user to approve an action needing right `item`. True when approved; `user` then holds
// the approver's name.
bool MSGAUTHORIZE(UserSession& session, std::string& user, int item, const std::string& title = {});
// The same with the program's session; false when there is none.
bool MSGAUTHORIZE(const std::string& title, std::string& user, int item);

// The session's approval of converting a user file of an older version: the question, then a
// supervisor's name and password in the authorisation window. Answers the supervisor's name, empty
// when declined or when the approver is not a supervisor.
std::function<std::string(const std::string& question)> conversionApproval(UserSession& session);

}  // namespace noravik::shell
