// The splash and about window, the working-date and data-folder dialogs, the version texts and the
// help's pages and links.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <chrono>
#include <string>

#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "gui_app.h"
#include "shell/app_version.h"
#include "shell/data_folders.h"
#include "shell/help.h"
#include "shell/kvo_principal.h"
#include "shell/splash.h"
#include "shell/system_date.h"
#include "shell/user_session.h"
#include "test_support.h"
#include "ui/window_registry.h"
#include "user_fixture.h"

namespace noravik::shell {
namespace {

namespace nf = noravik::foundation;
using namespace std::chrono_literals;

class StartupWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    nf::resetAppData();
  }
  void TearDown() override { nf::resetAppData(); }
  noravik::testing::TempDir dir;
};

TEST_F(StartupWindows, SplashTimerRunsFromItsMakingSoALongStartAddsNoWait) {
  zAcercade splash(nullptr, 0ms);
  splash.show();
  EXPECT_TRUE(splash.oProgressBar->isHidden());  // until the tables are opened
  splash.Say("Enlazando Datos...");              // painting lets the timer run out
  splash.Progress(3, 29);
  EXPECT_EQ(splash.oMessage->text(), "Enlazando Datos...");
  EXPECT_FALSE(splash.oProgressBar->isHidden());
  EXPECT_EQ(splash.oProgressBar->maximum(), 29);
  EXPECT_TRUE(splash.expired());
  EXPECT_EQ(splash.ShowModal(), 0);  // returns at once: no second wait
  EXPECT_FALSE(splash.isVisible());

  // Shown modally before its time, it closes itself when the timer runs out.
  zAcercade about(nullptr, 0ms);
  EXPECT_FALSE(about.expired());
  EXPECT_EQ(about.ShowModal(), 0);
  EXPECT_TRUE(about.expired());

  // Esc closes it and stops the timer.
  zAcercade esc(nullptr, 1h);
  esc.show();
  QTest::keyClick(&esc, Qt::Key_Escape);
  EXPECT_FALSE(esc.isVisible());
  EXPECT_FALSE(esc.oTimer1->isActive());
}

TEST_F(StartupWindows, SplashShowsTheVersionAndOnlyAnHttpsMakerPage) {
  nf::ZSETAPPDATA("AYUDA_Pagina", "http://ejemplo.mx");
  zAcercade plain(nullptr, 1h);
  EXPECT_TRUE(plain.oHyperLink3->isHidden());
  EXPECT_EQ(plain.oLabel4->text().toStdString(), versionCaption(kProgramVersion));
  nf::ZSETAPPDATA("AYUDA_Pagina", "https://ejemplo.mx/noravik");
  zAcercade linked(nullptr, 1h);
  EXPECT_FALSE(linked.oHyperLink3->isHidden());
  linked.show();
  linked.HyperLink3Click();  // no supervisor logged in: the click only closes the window
  EXPECT_FALSE(linked.isVisible());
}

TEST_F(StartupWindows, VersionTexts) {
  struct Case {
    const char* version;
    std::optional<bool> numeric;
    const char* expected;
  } cases[] = {
      {"9.0.1.23", std::nullopt, "9.0.1 (23)"}, {"9.0.1.23", false, "9.0.001.023"},
      {"9.0.1.23", true, "90001023"},           {"1.0", std::nullopt, "1.0.0 (0)"},
      {"2.x.3.4", false, "2.0.003.004"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZVERSIONAPP(c.version, c.numeric), c.expected) << c.version;
  EXPECT_EQ(versionCaption("9.0.1.23"), "Versión: 9.0 Release: 1 Build: 023");
}

TEST_F(StartupWindows, WorkingDateWaitsForAnotherDateAndTheMainWindowShowsIt) {
  zSystemDate dialog(core::Date(2026, 12, 14));
  EXPECT_EQ(dialog.oMonthCalendar->selectedDate(), QDate(2026, 12, 14));
  EXPECT_FALSE(dialog.oBtnAplicar->isEnabled());
  EXPECT_FALSE(dialog.oBtnCancelar->isEnabled());
  dialog.oMonthCalendar->setSelectedDate(QDate(2027, 1, 5));
  EXPECT_TRUE(dialog.oBtnAplicar->isEnabled());
  EXPECT_EQ(dialog.oMonthCalendar->monthShown(), 1);
  EXPECT_EQ(dialog.Date(), core::Date(2027, 1, 5));

  testing::UsersFolder users;
  UserSession session(users.files);
  ui::WindowRegistry registry;
  nf::ZSETAPPDATA("dFechadeTrabajo", core::Date(2026, 12, 14));
  KvoPrincipal window(registry, session);
  EXPECT_EQ(window.oPanDate->text(), "14-Dic-2026");
  for (int answer : {2, 1}) {
    ui::ScopedFormDriver driver([answer](ui::TForm& form) {
      static_cast<zSystemDate&>(form).oMonthCalendar->setSelectedDate(QDate(2027, 1, 5));
      return answer;
    });
    window.SysDate();
    EXPECT_EQ(nf::APPDATA().get("dFechadeTrabajo").asDate(),
              answer == 1 ? core::Date(2027, 1, 5) : core::Date(2026, 12, 14));
  }
  EXPECT_EQ(window.oPanDate->text(), "05-Ene-2027");
}

TEST_F(StartupWindows, DataFoldersCascadeAndAreWrittenTogether) {
  const auto ini = dir / "Noravik.Ini";
  noravik::testing::writeFile(ini,
                              "[DIR]\r\nServidor=\\\\SERVIDOR\\\r\nDatos=\\\\SERVIDOR\\Morvane\\Datos\\\r\n"
                              "[CONFIG]\r\nSalir=.T.\r\n");
  TDirDatos dialog(ini);
  EXPECT_EQ(dialog.oServer->text(), "\\\\SERVIDOR\\");
  EXPECT_EQ(dialog.oDatos->text(), "\\\\SERVIDOR\\Morvane\\Datos\\");
  EXPECT_TRUE(dialog.oUsuarios->text().isEmpty());

  dialog.oServer->setText("/srv/empresa/");
  EXPECT_EQ(dialog.oSistema->text(), "/srv/empresa/Morvane");
  EXPECT_EQ(dialog.oDatos->text(), "/srv/empresa/Morvane/Datos");
  EXPECT_EQ(dialog.oImagenes->text(), "/srv/empresa/Morvane/Imagenes");
  dialog.oFormatos->clear();  // an emptied folder stays empty (the default applies)
  ASSERT_TRUE(dialog.Save());
  const nf::TIni saved(ini);
  EXPECT_EQ(saved.entry("DIR", "Sistema"), "/srv/empresa/Morvane/");
  EXPECT_EQ(saved.entry("DIR", "Drivers"), "/srv/empresa/Morvane/Drivers/");
  EXPECT_EQ(saved.entry("DIR", "Formatos"), "");
  EXPECT_EQ(saved.entry("CONFIG", "Salir"), ".T.");  // the rest of the file stays

  const std::string before = noravik::testing::readFile(ini);
  auto boxes = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
  dialog.oDatos->setText(QString::fromUtf8("/srv/\xE2\x82\xAC\xF0\x9F\x98\x80"));  // no Windows-1252 for it
  EXPECT_FALSE(dialog.Save());
  EXPECT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(noravik::testing::readFile(ini), before);  // nothing written, not even the good entries
  EXPECT_EQ(subFolder("\\\\SERVIDOR\\", "Morvane"), "\\\\SERVIDOR\\Morvane");
}

TEST_F(StartupWindows, OnlyHttpsAddressesBecomeLinks) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {"https://ejemplo.mx/ayuda", true},
      {"  https://ejemplo.mx  ", true},
      {"http://ejemplo.mx", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https://usuario:clave@ejemplo.mx", false},
      {"https://ejemplo.mx/a b", false},
      {"ejemplo.mx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!httpsAddress(c.text).empty(), c.accepted) << c.text;

  nf::ZSETAPPDATA("AYUDA_Enlace1", "Portal|https://ejemplo.mx/portal");
  nf::ZSETAPPDATA("AYUDA_Enlace2", "Viejo|http://ejemplo.mx");
  nf::ZSETAPPDATA("AYUDA_Enlace3", "|https://ejemplo.mx/sin-titulo");
  nf::ZSETAPPDATA("AYUDA_Enlace5", "Soporte | https://ejemplo.mx/soporte");
  const auto links = webLinks();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].caption, "Portal");
  EXPECT_EQ(links[1].caption, "Soporte");
  EXPECT_EQ(links[1].address, "https://ejemplo.mx/soporte");

  testing::UsersFolder users;
  users.addUser("SUPERVISOR", 5, {}, "Secreta.2024");
  UserSession session(users.files);
  ASSERT_TRUE(session.logIn("SUPERVISOR", "Secreta.2024").ok);
  ui::WindowRegistry registry;
  nf::ZSETAPPDATA("AYUDA_Aviso", "Aviso de prueba");
  KvoPrincipal window(registry, session);
  EXPECT_NE(window.findItem("Portal"), nullptr);
  EXPECT_EQ(window.findItem("Viejo"), nullptr);
  EXPECT_TRUE(window.findItem("Ayuda")->isEnabled());
  EXPECT_TRUE(window.oPanNotice->text().startsWith("Aviso de prueba "));
}

TEST_F(StartupWindows, HelpPagesAreWrittenWhereMissingOrChanged) {
  const auto folder = dir / "Ayuda";
  const auto index = installHelpPages(folder);
  EXPECT_EQ(index, folder / "index.html");
  const std::string contents = noravik::testing::readFile(index);
  EXPECT_NE(contents.find("arranque.html"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(folder / "arranque.html"));
  // A new company's first steps, each page linked from the index and written beside it.
  for (const char* page : {"certificado.html", "proveedor.html", "primera_factura.html", "primera_nota.html",
                           "primer_pago.html"}) {
    SCOPED_TRACE(page);
    EXPECT_NE(contents.find(page), std::string::npos);
    EXPECT_NE(noravik::testing::readFile(folder / page).find("<a href=\"index.html\">"), std::string::npos);
  }
  noravik::testing::writeFile(index, "cambiada");
  installHelpPages(folder);
  EXPECT_EQ(noravik::testing::readFile(index), contents);
}

}  // namespace
}  // namespace noravik::shell
