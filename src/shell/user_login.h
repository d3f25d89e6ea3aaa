#pragma once

#include <QDialog>
#include <QLabel>
#include <functional>
#include <string>
#include <vector>

#include "shell/user_session.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"

namespace noravik::shell {

// "Ingreso al Sistema": the user list and the password. Closes with 1 once the session logged the user
// in (OnPostUser has run by then), 2 when left. The user-change path captions the buttons "&Cambiar"
// and "C&errar".
class ZUserLogIn : public QDialog {
  Q_OBJECT
 public:
  explicit ZUserLogIn(UserSession& session, bool changing = false, QWidget* parent = nullptr);

  // Runs with the user that just logged in (per-user settings of the main window).
  std::function<void(const ZUser&)> OnPostUser;
  // A company the program has just installed may create its first supervisor here.
  bool lFirstRun = false;

  ui::TComboBox* oCombobox1;
  ui::TEdit* oClave;
  ui::TGlassBtn* oBtnIngresar;
  ui::TGlassBtn* oBtnSalir;
  QLabel* oBanner1;
  std::vector<std::string> aUsers;

  // Fills the list. False (after "No se Encontraron Usuarios") when there is no user: the program ends.
  bool FormInitialize();
  void Combobox1Change(int index);
  void Combobox1Exit();
  void BtnIngresarCheckState();
  // Logs the chosen user in; true when the window closed with 1.
  bool ButtIngresarClick();

 private:
  UserSession& session_;
};

// The first supervisor of a new company: name (default "SUPERVISOR") and the password twice.
class TFirstSupervisor : public QDialog {
  Q_OBJECT
 public:
  explicit TFirstSupervisor(UserSession& session, QWidget* parent = nullptr);

  ui::TEdit* oName;
  ui::TEdit* oPassword;
  ui::TEdit* oConfirm;
  ui::TGlassBtn* oBtnCrear;

  // Creates the supervisor; on failure shows why and stays open.
  bool BtnCrearClick();

 private:
  UserSession& session_;
};

// Opens the log-in window modally (first run included); answers its result: 1 logged in, 2 left.
int ZUSERLOGIN(UserSession& session, bool firstRun, const std::function<void(const ZUser&)>& onPostUser = {},
               bool changing = false);

}  // namespace noravik::shell
