/*
 * Drives the user windows (log-in, password change, authorization and user control) through their
 * Qt widgets against a temporary users folder built by UsersFolder. Message boxes are intercepted
 * by ScopedMsgAnswers: the answering form returns a fixed answer and records each box's text,
 * while the driving form receives every dialog the code opens and fills and clicks it, so modal
 * windows run the test's own code. Each test starts the GUI application first, creates its users
 * with addUser and, where a window needs a current user, logs one in through UserSession before
 * building it. Tests that log in end with logOut, which clears the rights ui::rightGranted
 * reports.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "foundation/boxes/answers.h"
#include "gui_app.h"
#include "shell/user_authorize.h"
#include "shell/user_control.h"
#include "shell/user_login.h"
#include "shell/user_password.h"
#include "ui/user_rights.h"
#include "user_fixture.h"

namespace noravik::shell {
namespace {

namespace nf = noravik::foundation;
using testing::UsersFolder;

// Answers every message box with its first option and records it.
nf::ScopedMsgAnswers recordBoxes() {
  // Each caller keeps the returned guard in a local; while it lives, asked() lists every box
  // shown, in order, which is how the tests check message texts (each ends with "\r\n").
  return nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
}

// The caption must match exactly, "&" mnemonic included; disabled buttons are skipped, and when
// nothing matches nothing is clicked.
void clickButton(QDialog& box, const QString& caption) {
  for (QPushButton* button : box.findChildren<QPushButton*>())
    if (button->text() == caption && button->isEnabled()) button->click();
}

// A driver for the program's boxes: types `text` into an input box and accepts it, answers yes to
// questions, leaves information boxes to be closed.
void answerBox(QDialog& box, const QString& text) {
  // Only the first line edit found is filled, then "&Aceptar" is clicked; "&Sí" is tried on every
  // box and does nothing where it is absent, so one driver serves both input boxes and questions.
  if (auto* edit = box.findChild<QLineEdit*>()) {
    edit->setText(text);
    clickButton(box, "&Aceptar");
  }
  clickButton(box, "&Sí");
}

TEST(LogInWindow, EnablesOnAPasswordAndLogsInOrSaysWhy) {
  noravik::testing::guiApp();
  UsersFolder users;
  users.addUser("CAJA", 1, {4}, "Secreta.2024");
  users.addUser("JEFE", 2, {}, "Gerencia.1");
  UserSession session(users.files);
  session.onFailure = [](const std::string&) {};
  ZUserLogIn window(session);
  // Stays null unless OnPostUser fires, hence the ASSERT_NE before it is read.
  const ZUser* posted = nullptr;
  window.OnPostUser = [&](const ZUser& user) { posted = &user; };
  ASSERT_TRUE(window.FormInitialize());
  EXPECT_EQ(window.oCombobox1->count(), 2);
  EXPECT_EQ(window.oBtnIngresar->text(), "&Ingresar");
  EXPECT_FALSE(window.oBtnIngresar->isEnabled());
  QTest::keyClick(window.oClave, Qt::Key_Return);  // Enter with no password does nothing
  // QDialog::result stays 0 until the dialog is closed with a result, so 0 shows Enter did not
  // accept it.
  EXPECT_EQ(window.result(), 0);

  auto boxes = recordBoxes();
  // An unknown name gets the same answer as a wrong password, and the password field is emptied
  // afterwards.
  window.oCombobox1->setEditText("NADIE");  // a name typed that is not in the list
  QTest::keyClicks(window.oClave, "Secreta.2024");
  EXPECT_TRUE(window.oBtnIngresar->isEnabled());
  EXPECT_FALSE(window.ButtIngresarClick());
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(boxes.asked()[0].text,
            "La Clave de Acceso no Coincide con el Usuario.\r\nVerifique y Reintente\r\n");
  EXPECT_TRUE(window.oClave->text().isEmpty());

  // Index 0 is CAJA, as the posted user's name confirms below.
  window.Combobox1Change(0);
  QTest::keyClicks(window.oClave, "Secreta.2024");
  ASSERT_TRUE(window.ButtIngresarClick());
  EXPECT_EQ(window.result(), 1);
  ASSERT_NE(posted, nullptr);
  EXPECT_EQ(posted->cName, "CAJA");
  EXPECT_TRUE(ui::rightGranted(4));

  // The second argument opens the window for a user change; only its captions differ here.
  ZUserLogIn change(session, true);
  EXPECT_EQ(change.oBtnIngresar->text(), "&Cambiar");
  EXPECT_EQ(change.oBtnSalir->text(), "C&errar");
  session.logOut();
}

TEST(LogInWindow, APasswordTypedAtOnceGoesMaskedIntoThePasswordOverALightField) {
  noravik::testing::guiApp();
  UsersFolder users;
  users.addUser("CAJA", 1, {4}, "Secreta.2024");
  UserSession session(users.files);
  ZUserLogIn window(session);
  ASSERT_TRUE(window.FormInitialize());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // keyClicks goes to whatever has focus, so this assertion is what makes the next lines type into
  // the password field.
  ASSERT_EQ(window.focusWidget(), window.oClave);  // a user is proposed: the password comes first
  QTest::keyClicks(window.focusWidget(), "Secreta.2024");
  EXPECT_EQ(window.oClave->text(), QStringLiteral("Secreta.2024"));
  EXPECT_EQ(window.oCombobox1->currentText(), QStringLiteral("CAJA"));
  EXPECT_FALSE(window.oClave->displayText().contains(QStringLiteral("Secreta")));
  // The fields of the dark-blue area are light, so their dark text reads.
  const QImage shot = window.grab().toImage();
  for (QWidget* field : {static_cast<QWidget*>(window.oClave), static_cast<QWidget*>(window.oCombobox1)}) {
    // A point 4 px below the middle of the field's top edge, mapped into window coordinates
    // because the grab is of the whole window; lightness above 200 on the 0-255 scale counts as
    // light.
    const QPoint inside = field->mapTo(&window, QPoint(field->width() / 2, 4));
    EXPECT_GT(QColor(shot.pixel(inside)).lightness(), 200) << field->metaObject()->className();
  }
}

TEST(LogInWindow, NoUsersEndsUnlessTheCompanyIsNew) {
  noravik::testing::guiApp();
  UsersFolder users;
  UserSession session(users.files);
  {
    auto boxes = recordBoxes();
    // With no users and no new-company mark, ZUSERLOGIN shows exactly one box and returns 2.
    EXPECT_EQ(ZUSERLOGIN(session, false), 2);
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].text, "No se Encontraron Usuarios\r\n");
  }
  // A new company (installed by this workstation): the first supervisor is created, then logs in.
  users.files.noteNewCompany();
  std::vector<std::string> seen;
  // The driver sees the first-supervisor dialog, then the log-in window with "SUPERVISOR"
  // proposed; the order is checked through `seen`.
  auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
    if (auto* first = qobject_cast<TFirstSupervisor*>(&box)) {
      seen.push_back("first");
      first->oPassword->setText("Primera.2024");
      first->oConfirm->setText("Primera.2024");
      first->oBtnCrear->click();
    } else if (auto* login = qobject_cast<ZUserLogIn*>(&box)) {
      seen.push_back(login->oCombobox1->currentText().toStdString());
      login->oClave->setText("Primera.2024");
      login->oBtnIngresar->click();
    }
  });
  // 1 is the result of a successful log-in after the supervisor was created.
  EXPECT_EQ(ZUSERLOGIN(session, true), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "SUPERVISOR"}));
  ASSERT_NE(session.current(), nullptr);
  EXPECT_TRUE(session.current()->UsrSupervisor());
  EXPECT_TRUE(ui::currentUserIsSupervisor());
  session.logOut();
}

TEST(PasswordWindow, CurrentPasswordOpensTheNewOnesWhichMustMatchExactly) {
  noravik::testing::guiApp();
  UsersFolder users;
  users.addUser("CAJA", 1, {}, "Secreta.2024");
  ZUser user(users.files);
  ASSERT_TRUE(user.Open("CAJA"));
  TUserPassw window(user, true, "CAJA");
  EXPECT_EQ(window.oCurrPass->echoMode(), QLineEdit::Password);
  // The new-password fields open only after EditModCheckState sees the right current password; a
  // wrong one leaves them closed.
  EXPECT_FALSE(window.oCurrPass2->isEnabled());
  window.oCurrPass->setText("equivocada");
  window.EditModCheckState();
  EXPECT_FALSE(window.oCurrPass2->isEnabled());
  window.oCurrPass->setText("Secreta.2024");
  window.EditModCheckState();
  EXPECT_TRUE(window.oCurrPass2->isEnabled());

  window.oCurrPass2->setText("Nueva.2025");
  window.oCurrPass3->setText("Nueva.2025 ");  // a trailing blank differs
  EXPECT_FALSE(window.oBtnAplicar->isEnabled());
  window.oCurrPass3->setText("Nueva.2025");
  EXPECT_TRUE(window.oBtnAplicar->isEnabled());
  ASSERT_TRUE(window.ButtAplicarClick());
  // newPassword returns the confirmed text as typed, without trimming.
  EXPECT_EQ(window.newPassword(), "Nueva.2025");

  // A supervisor changing another user's password is not asked the current one; short ones are refused.
  TUserPassw bySupervisor(user, false, "CAJA");
  EXPECT_TRUE(bySupervisor.oCurrPass2->isEnabled());
  bySupervisor.oCurrPass2->setText("corta");
  bySupervisor.oCurrPass3->setText("corta");
  // Installed just before the click, so asked() holds only the refusal.
  auto boxes = recordBoxes();
  EXPECT_FALSE(bySupervisor.ButtAplicarClick());
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(boxes.asked()[0].text, "La contraseña debe tener al menos 8 caracteres.\r\n");
}

TEST(AuthorizationWindow, ApprovesOnlyWithNamePasswordAndRight) {
  noravik::testing::guiApp();
  UsersFolder users;
  users.addUser("SUPER", 5, {266}, "Supervisa.1");
  users.addUser("CAJA", 1, {}, "Secreta.2024");
  UserSession session(users.files);
  session.onFailure = [](const std::string&) {};
  ASSERT_TRUE(session.logIn("CAJA", "Secreta.2024").ok);

  TAuthorization window(session, 266);
  EXPECT_FALSE(window.oBtnOk->isEnabled());
  QTest::keyClicks(window.oNameUser, "super");
  // The name field turns typed text into capitals.
  EXPECT_EQ(window.oNameUser->text(), "SUPER");
  EXPECT_FALSE(window.oBtnOk->isEnabled());  // nothing is looked up before the password

  std::string user;
  core::FixedClock clock(core::Timestamp(2026, 12, 14, 9, 0, 0));
  core::ScopedClock scoped(clock);
  // MSGAUTHORIZE runs the window modally and this driver acts inside it; the refusal box it opens
  // is recorded, and the clock moves 1 s because the first failure imposes a 1 s wait before the
  // next try.
  auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
    if (auto* auth = qobject_cast<TAuthorization*>(&box)) {
      auth->oNameUser->setText("SUPER");
      auth->oPassword->setText("mala");
      auth->oBtnOk->click();  // refused: a box, and the window stays
      EXPECT_TRUE(auth->isVisible());
      clock.set(clock.now().addSeconds(1));  // the wait after a failure
      auth->oPassword->setText("Supervisa.1");
      auth->oBtnOk->click();
    }
  });
  // True on approval, with `user` filled with the approving name.
  EXPECT_TRUE(MSGAUTHORIZE(session, user, 266, "Solicite Autorización para Eliminar Partida de Venta"));
  EXPECT_EQ(user, "SUPER");
  ASSERT_EQ(driver.asked().size(), 1u);
  EXPECT_EQ(driver.asked()[0].text, "Usuario o clave no válidos para autorizar.\r\n");
  session.logOut();
}

// Rows in tree order, each with a right number, 0 where none; the tests rely on row 3 having rows
// 0 to 2 as its ancestors and row 5 not being one of them.
const std::vector<RightsRow> kMenu = {
    {"m1Accesos", 0, {}},      {"m2Catálogos", 0, {}},
    {"m3Clientes", 0, {}},     {"i4Agregar", 186, {}},
    {"i4Modificar", 187, {}},  {"i3Productos", 13, {}},
    {"m2Herramientas", 0, {}}, {"i3Control de Usuarios", 258, {}},
};

TEST(UserControlWindow, TreeTicksAncestorsAndNewUsersSaveOnlyTheTickedRights) {
  noravik::testing::guiApp();
  UsersFolder users;
  std::vector<int> all;
  // SUPER is given every right from 1 to kRightsCount, so the user control window is open to it.
  for (int i = 1; i <= kRightsCount; ++i) all.push_back(i);
  users.addUser("SUPER", 5, all, "Supervisa.1");
  users.addUser("CAJA", 1, {13, 186}, "Secreta.2024", "V01", "C02");
  UserSession session(users.files);
  ASSERT_TRUE(session.logIn("SUPER", "Supervisa.1").ok);

  ZUserControl window(session, kMenu);
  window.SetSellers({"V01: Vendedor Uno", "V02: Vendedor Dos"});
  window.SetCashiers({"C02: Cajera"});
  EXPECT_EQ(window.oUsuario->itemText(0), "Nuevo          ");
  EXPECT_EQ(window.oBtnCambiar->text(), "Crear Contraseña");
  EXPECT_FALSE(window.oBtnBorrar->isEnabled());

  // A leaf three levels down ticks its ancestors; unticking it leaves them ticked.
  QTreeWidgetItem* leaf = window.itemOfRow(3);
  ASSERT_EQ(leaf->text(0), "Agregar");
  leaf->setCheckState(0, Qt::Checked);
  for (size_t k : {0u, 1u, 2u}) EXPECT_EQ(window.itemOfRow(k)->checkState(0), Qt::Checked) << k;
  EXPECT_EQ(window.itemOfRow(5)->checkState(0), Qt::Unchecked);
  leaf->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(window.itemOfRow(2)->checkState(0), Qt::Checked);
  // Clears every tick so the new user below starts with none.
  window.BtnSelecNoneClick();

  // A new user with nothing ticked: every right refused.
  QString typed = "almacen";
  auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
    if (auto* pass = qobject_cast<TUserPassw*>(&box)) {
      EXPECT_FALSE(pass->oCurrPass->isEnabled());
      pass->oCurrPass2->setText("Nuevo.2024");
      pass->oCurrPass3->setText("Nuevo.2024");
      pass->oBtnAplicar->click();
    } else {
      answerBox(box, typed);
    }
  });
  // The password dialog of a new user has its current-password field closed; the other boxes get
  // "almacen" typed, and the user is saved as ALMACEN.
  window.BtnCambiarClick();
  ASSERT_TRUE(window.BtnGrabarClick());
  ZUser saved(users.files);
  ASSERT_TRUE(saved.Open("ALMACEN"));
  // Rights from kFirstRightsMark up are the numbering marks every saved file carries, so only
  // those below are checked.
  for (int i = 1; i < kFirstRightsMark; ++i) ASSERT_FALSE(saved.ItemEnabled(i)) << i;
  EXPECT_TRUE(saved.PassWOk("Nuevo.2024"));

  // An existing user: boxes show its rights, lists its assignments; the password is never shown.
  const int caja = window.oUsuario->findText("CAJA");
  // CAJA was saved with 13 and 186: row 3 (186) and row 5 (13) ticked, row 4 (187) not.
  window.Combobox2Change(caja);
  EXPECT_EQ(window.oBtnCambiar->text(), "Cambiar Contraseña");
  EXPECT_EQ(window.itemOfRow(3)->checkState(0), Qt::Checked);
  EXPECT_EQ(window.itemOfRow(4)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(window.itemOfRow(5)->checkState(0), Qt::Checked);
  EXPECT_EQ(window.oVendedor->currentText(), "V01: Vendedor Uno");
  EXPECT_EQ(window.oCajero->currentText(), "C02: Cajera");
  // The field holds something, but never the stored password.
  EXPECT_NE(window.oClave->text().toStdString(), "Secreta.2024");

  // Ticking right 258 and saving keeps the rest; a right no row carries stays refused.
  window.itemOfRow(7)->setCheckState(0, Qt::Checked);
  ASSERT_TRUE(window.BtnGrabarClick());
  ASSERT_TRUE(saved.Open("CAJA"));
  EXPECT_TRUE(saved.ItemEnabled(258) && saved.ItemEnabled(186) && saved.ItemEnabled(13));
  EXPECT_FALSE(saved.ItemEnabled(187));
  EXPECT_EQ(saved.cVendedor, "V01");
  EXPECT_TRUE(saved.PassWOk("Secreta.2024"));  // untouched

  // A user logged in elsewhere cannot be edited.
  UserSession elsewhere(users.files);
  ASSERT_TRUE(elsewhere.logIn("CAJA", "Secreta.2024").ok);
  // Reselecting after the other log-in is what makes the window see CAJA in use and close its tree
  // and save button.
  window.Combobox2Change(window.oUsuario->findText("CAJA"));
  EXPECT_FALSE(window.oTree->isEnabled());
  EXPECT_FALSE(window.oBtnGrabar->isEnabled());
  // Leaving the selection shows the in-use message, checked as the driver's last box.
  window.Combobox2Exit();
  ASSERT_FALSE(driver.asked().empty());
  EXPECT_EQ(driver.asked().back().text,
            "El usuario está siendo usado en una terminal.\r\nVerifique y Reintente\r\n");
  elsewhere.logOut();

  // Duplicate and delete.
  window.Combobox2Change(window.oUsuario->findText("ALMACEN"));
  // `typed` is still "almacen", a name that exists, so the duplicate is refused with a box.
  EXPECT_FALSE(window.GBtnDuplicarClick());  // the name typed is taken
  EXPECT_EQ(driver.asked().back().text, "El usuario ya existe.\r\n");
  typed = "almacen2";
  // Reselected so the duplicate starts from ALMACEN again after the refusal.
  window.Combobox2Change(window.oUsuario->findText("ALMACEN"));
  ASSERT_TRUE(window.GBtnDuplicarClick());
  ZUser copy(users.files);
  ASSERT_TRUE(copy.Open("ALMACEN2"));
  // The copy carries the source user's password.
  EXPECT_TRUE(copy.PassWOk("Nuevo.2024"));
  window.Combobox2Change(window.oUsuario->findText("ALMACEN"));
  ASSERT_TRUE(window.GBtnBorrarClick());
  // Deleting also removes the name from the list.
  EXPECT_EQ(window.oUsuario->findText("ALMACEN"), -1);
  session.logOut();
}

TEST(UserControlWindow, DuplicateProposesTheNameWithoutTrailingDigitsPlusOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"CAJA12", "CAJA1"}, {"CAJA", "CAJA1"}, {"CAJA 2", "CAJA 1"}, {"123", "1"}};
  // Trailing digits are dropped and "1" appended: "CAJA12" becomes "CAJA" then "CAJA1", and "123"
  // becomes "" then "1"; a blank before the digits stays.
  for (const auto& [name, proposal] : cases) EXPECT_EQ(duplicateProposal(name), proposal) << name;
}

}  // namespace
}  // namespace noravik::shell
