/*
 * The log-in window ("Ingreso al Sistema") and the first-supervisor window, both thin fronts over
 * UserSession, which does every check and every file write. ZUSERLOGIN builds ZUserLogIn, sets
 * lFirstRun and OnPostUser, then calls FormInitialize. FormInitialize may first run
 * TFirstSupervisor, then fills the user list, or answers false so that the window is never shown.
 * Typing in the password field enables or disables the enter button, and choosing or typing
 * another user clears the password. ButtIngresarClick passes the name and password to
 * UserSession::logIn, runs OnPostUser on success and closes with 1.
 */
#include "shell/user_login.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/fonts.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "shell/user_dialog_parts.h"

namespace noravik::shell {

namespace {

// Masks a password field and shows `hint` while it is empty; both windows of this file use it.
void maskEdit(ui::TEdit* edit, const QString& hint) {
  edit->setEchoMode(QLineEdit::Password);
  edit->setPlaceholderText(hint);
}

}  // namespace

// `changing` only swaps the captions of the two buttons; the checks and the result codes are the
// same for both paths.
ZUserLogIn::ZUserLogIn(UserSession& session, bool changing, QWidget* parent)
    : QDialog(parent), session_(session) {
  setObjectName(QStringLiteral("ZUserLogIn"));
  setWindowTitle(QStringLiteral("Ingreso al Sistema"));
  setFixedSize(582, 414);
  setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  setStyleSheet(QStringLiteral("QDialog#ZUserLogIn { background: white; }"));

  // The program and the company at the top.
  auto* application = new QLabel(
      QString::fromStdString(foundation::appdataGet<std::string>("cApplication", "Noravik")), this);
  application->setObjectName(QStringLiteral("application"));
  application->setFont(foundation::programFont("Arial", 20, 700));
  application->setStyleSheet(QStringLiteral("color: #000080;"));
  application->setAlignment(Qt::AlignCenter);
  auto* company = new QLabel(
      QString::fromStdString(foundation::appdataGet<std::string>("EMPRESA_Nombre", "")).trimmed(), this);
  company->setObjectName(QStringLiteral("company"));
  company->setFont(foundation::programFont("Arial", 14));
  company->setStyleSheet(QStringLiteral("color: #404040;"));
  company->setAlignment(Qt::AlignCenter);

  oBanner1 = new QLabel(QStringLiteral("Iniciar Sesión"), this);
  oBanner1->setFont(foundation::programFont("Arial", 18, 700));
  oBanner1->setAlignment(Qt::AlignCenter);
  oBanner1->setStyleSheet(
      QStringLiteral("color: white; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #000080, "
                     "stop:1 #4060c0);"));
  oBanner1->setFixedHeight(40);

  // The dark-blue area: white captions, the fields black on white.
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("loginArea"));
  area->setAttribute(Qt::WA_StyledBackground);
  area->setStyleSheet(
      QStringLiteral("QWidget#loginArea { background: #001848; } QLabel { color: white; } "
                     "QComboBox, QLineEdit { background: white; color: black; }"));
  // Editable so that a name missing from the list can be typed; logIn upper-cases and trims it
  // either way.
  oCombobox1 = new ui::TComboBox(area);
  oCombobox1->setEditable(true);  // a name not in the list may be typed
  oCombobox1->setFont(foundation::programFont("Arial", 20));
  oCombobox1->lineEdit()->setFont(oCombobox1->font());  // the style sheet would give it the area's
  oClave = new ui::TEdit(area);
  oClave->setFont(foundation::programFont("Arial", 20));
  maskEdit(oClave, QStringLiteral("Contraseña"));
  auto* userCaption = new QLabel(QStringLiteral("&Usuario:"), area);
  userCaption->setBuddy(oCombobox1);
  auto* passwordCaption = new QLabel(QStringLiteral("C&ontraseña:"), area);
  passwordCaption->setBuddy(oClave);
  for (QLabel* caption : {userCaption, passwordCaption})
    caption->setFont(foundation::programFont("Arial", 14, 700));
  auto* form = new QGridLayout(area);
  form->setContentsMargins(16, 12, 16, 12);
  form->addWidget(userCaption, 0, 0);
  form->addWidget(oCombobox1, 0, 1);
  form->addWidget(passwordCaption, 1, 0);
  form->addWidget(oClave, 1, 1);
  form->setColumnStretch(1, 1);

  // goBackButtons sets oBtnIngresar and oBtnSalir, which are used just below, so nothing may touch
  // them before this call.
  goBackButtons(
      this, oBtnIngresar, oBtnSalir, changing ? QStringLiteral("&Cambiar") : QStringLiteral("&Ingresar"),
      changing ? QStringLiteral("C&errar") : QStringLiteral("&Salir"), [this] { ButtIngresarClick(); });
  oBtnIngresar->setFont(foundation::programFont("Arial", 24));
  oBtnSalir->setFont(foundation::programFont("Arial", 24));
  // With no focus on the exit button, Tab moves only between the two fields and the enter button.
  oBtnSalir->setFocusPolicy(Qt::NoFocus);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(oBtnIngresar);
  buttons->addWidget(oBtnSalir);

  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addWidget(application);
  layout->addWidget(company);
  layout->addStretch(1);
  layout->addWidget(oBanner1);
  layout->addWidget(area);
  layout->addLayout(buttons);

  // `activated` fires on the user's choice and not on setCurrentIndex, so FormInitialize's own
  // selection does not clear anything; qOverload picks the int signal.
  connect(oCombobox1, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { Combobox1Change(index); });
  // Typing a different name and leaving the field drops a password typed for the previous user.
  connect(oCombobox1->lineEdit(), &QLineEdit::editingFinished, this, [this] { Combobox1Exit(); });
  connect(oClave, &QLineEdit::textChanged, this, [this] { BtnIngresarCheckState(); });
  // The password starts empty, so the enter button starts disabled.
  BtnIngresarCheckState();
}

// The first supervisor is offered before the names are read, so a supervisor just created is
// already in the list. Answers false when there is nobody to choose, and ZUSERLOGIN then returns 2
// without showing the window.
bool ZUserLogIn::FormInitialize() {
  // Both conditions are needed: the caller's first-run flag and the session's check.
  // createFirstSupervisor checks the session again before it writes anything.
  if (session_.needsFirstSupervisor() && lFirstRun) {
    session_.logCompanyEvent("Se ofrece crear el primer supervisor de la empresa");
    // Over the screen's centre while the log-in window is not shown yet.
    TFirstSupervisor first(session_, isVisible() ? this : nullptr);
    if (foundation::runMsgDialog(first, false) != QDialog::Accepted)
      session_.logCompanyEvent("No se creó el primer supervisor");
  }
  // names() comes in directory order; sorting gives a stable alphabetical list, and index 0 is the
  // first name.
  aUsers = session_.files().names();
  std::sort(aUsers.begin(), aUsers.end());
  // An empty folder in a company that had users stops with restore instructions and never offers a
  // first supervisor; a company that never had users only reports that there are none.
  if (aUsers.empty()) {
    if (const std::string missing = session_.missingUsersMessage(); !missing.empty()) {
      session_.logCompanyEvent(
          "Sin archivos de usuarios en una empresa que tuvo usuarios: no se ofrece el primer "
          "supervisor");
      foundation::ZMSGSTOP(missing);
      return false;
    }
    foundation::ZMSGINFO("No se Encontraron Usuarios");
    return false;
  }
  oCombobox1->clear();
  for (const std::string& name : aUsers) oCombobox1->addItem(QString::fromStdString(name));
  oCombobox1->setCurrentIndex(0);
  // A user is proposed: what is typed first is the password, never a name shown in clear.
  oClave->setFocus();
  return true;
}

// A choice from the list always discards a password typed for another user.
void ZUserLogIn::Combobox1Change(int index) {
  if (index >= 0) oCombobox1->setCurrentIndex(index);
  oClave->clear();
  BtnIngresarCheckState();
}

void ZUserLogIn::Combobox1Exit() {
  oClave->clear();
  BtnIngresarCheckState();
}

// Only the password field matters here; an empty or unknown name is left for logIn to reject.
void ZUserLogIn::BtnIngresarCheckState() {
  oBtnIngresar->setEnabled(!oClave->text().isEmpty());
}

// The empty check repeats the enable rule because this method can be called directly. nUsersLogged
// is written before the credentials are checked: two users logged in elsewhere give 3.
bool ZUserLogIn::ButtIngresarClick() {
  if (oClave->text().isEmpty()) return false;
  foundation::ZSETAPPDATA("nUsersLogged", core::Value(core::Decimal(ZUSERLOGGED(session_.files()) + 1)));
  // Only the whitespace the combo shows is trimmed here; logIn trims spaces again and upper-cases.
  const std::string name = oCombobox1->currentText().trimmed().toStdString();
  std::string password = oClave->text().toStdString();
  const UserCheck check = session_.logIn(name, password);
  // The local copy is cleansed whatever logIn answered.
  crypto::cleanse(password);
  // A failure keeps the window open with the password cleared, so the enter button is disabled
  // again.
  if (!check.ok) {
    foundation::ZMSGINFO(check.message);
    oClave->clear();
    return false;
  }
  // OnPostUser is optional and runs before the window closes, so the caller sees 1 only after it
  // has finished.
  if (OnPostUser && session_.current()) OnPostUser(*session_.current());
  done(1);
  return true;
}

// The name starts as "SUPERVISOR", is limited to 20 characters and is typed in capitals; the rules
// on name and password are left to the session.
TFirstSupervisor::TFirstSupervisor(UserSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
  setWindowTitle(QStringLiteral("Primer Supervisor"));
  auto* intro = new QLabel(QStringLiteral("La empresa no tiene usuarios. Cree el primer supervisor:\n"
                                          "su contraseña debe tener al menos 8 caracteres."),
                           this);
  oName = new ui::TEdit(this);
  oName->setText(QStringLiteral("SUPERVISOR"));
  oName->setMaxLength(20);
  oPassword = new ui::TEdit(this);
  maskEdit(oPassword, QStringLiteral("Contraseña"));
  oConfirm = new ui::TEdit(this);
  maskEdit(oConfirm, QStringLiteral("Confirmar Contraseña"));
  // goBackButtons fills `cancel`; nothing else keeps it, so it stays local.
  ui::TGlassBtn* cancel = nullptr;
  goBackButtons(this, oBtnCrear, cancel, QStringLiteral("&Crear"), QStringLiteral("&Salir"),
                [this] { BtnCrearClick(); });

  auto* grid = new QGridLayout(this);
  grid->addWidget(intro, 0, 0, 1, 2);
  captionedRows(grid, 1, 0,
                {{QStringLiteral("Usuario:"), oName},
                 {QStringLiteral("Contraseña:"), oPassword},
                 {QStringLiteral("Confirmar:"), oConfirm}});
  grid->addWidget(oBtnCrear, 4, 0);
  grid->addWidget(cancel, 4, 1);
  typedInCapitals(oName);
}

// createFirstSupervisor answers empty text on success or the reason it refused: a company that has
// or had users, a bad name, a mismatched or short password, or a failed save. Both copies are
// cleansed before the result is used; on error the window stays open.
bool TFirstSupervisor::BtnCrearClick() {
  std::string password = oPassword->text().toStdString();
  std::string confirm = oConfirm->text().toStdString();
  const std::string error =
      session_.createFirstSupervisor(oName->text().trimmed().toStdString(), password, confirm);
  crypto::cleanse(password);
  crypto::cleanse(confirm);
  if (!error.empty()) {
    foundation::ZMSGSTOP(error);
    return false;
  }
  done(1);
  return true;
}

// The window lives on the stack only for this call; 2 means FormInitialize refused, otherwise the
// dialog's own result is returned.
int ZUSERLOGIN(UserSession& session, bool firstRun, const std::function<void(const ZUser&)>& onPostUser,
               bool changing) {
  ZUserLogIn window(session, changing);
  window.lFirstRun = firstRun;
  window.OnPostUser = onPostUser;
  if (!window.FormInitialize()) return 2;
  return foundation::runMsgDialog(window, false);
}

}  // namespace noravik::shell
