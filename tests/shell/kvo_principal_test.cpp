/*
 * Tests the main MDI window: which menu and tool bar items are enabled given what the
 * WindowRegistry holds, the user's rights and level, and the "lConected" setting. It also covers
 * how items open windows, exiting, the backup timer, switching companies and the desktop picture.
 * Rights come either from a Rights object installed with ui::installUserRights or from a
 * UserSession logged in over UsersFolder files. Windows are fake factories that count how often
 * they are built. After rights change, MenuState and BarState have to be called again, because
 * findItem shows the state of the last evaluation.
 */
#include "shell/kvo_principal.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QTest>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "foundation/boxes/answers.h"
#include "foundation/files/environment.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "shell/rights_tree.h"
#include "shell/user_session.h"
#include "ui/tform.h"
#include "ui/user_rights.h"
#include "ui/window_registry.h"
#include "user_fixture.h"

namespace noravik::shell {
namespace {

namespace nf = noravik::foundation;

// A fixed user: level 5 counts as supervisor, and itemEnabled is true only for the right numbers
// listed.
class Rights : public ui::UserRights {
 public:
  Rights(int level, std::vector<int> granted) : level_(level), granted_(std::move(granted)) {}
  std::string userName() const override { return "PRUEBA"; }
  int level() const override { return level_; }
  bool isSupervisor() const override { return level_ == 5; }
  bool itemEnabled(int right) const override {
    return std::find(granted_.begin(), granted_.end(), right) != granted_.end();
  }

 private:
  int level_;
  std::vector<int> granted_;
};

// A window the registry can open, counting how many were made.
ui::WindowClass counted(const std::string& name, int* made) {
  ui::WindowClass window;
  window.name = name;
  window.factory = [made](QWidget*) {
    ++*made;
    return new QWidget;
  };
  return window;
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    nf::resetAppData();
    // "lConected" true means a company is open. Items that need the company are enabled only then.
    nf::ZSETAPPDATA("lConected", true);
  }
  void TearDown() override {
    ui::installUserRights(nullptr);
    nf::resetAppData();
  }
  // A user of that level with those rights.
  void as(int level, std::vector<int> granted) {
    ui::installUserRights(std::make_shared<Rights>(level, std::move(granted)));
  }
  // Members are built in declaration order, and session takes users.files, so users must stay
  // declared first.
  testing::UsersFolder users;
  UserSession session{users.files};
  ui::WindowRegistry registry;
  int made = 0;
};

TEST_F(MainWindow, ItemsFollowRegistrationRightsLevelAndConnection) {
  for (const char* name : {"TClientes", "TConceptos", "TFrmReindex", "zCatSATDown", "zParametros"})
    registry.Register(counted(name, &made));
  // A level 1 user with rights 108 and 3, evaluated when the window is built.
  as(1, {108, 3});  // a General user
  KvoPrincipal window(registry, session);

  struct Case {
    const char* item;
    bool enabled;
  } general[] = {
      {"Clientes", true},               // registered, right 108
      {"Conceptos", false},             // right 104 missing
      {"Alumnos", false},               // not registered
      {"Reindexar", false},             // its menu "Mantenimiento" (120) is not granted
      {"Reindexar Datos", false},       // a tool: not for the General level
      {"Actualizar Catálogos", false},  // supervisor only
      {"Salir", true},
      {"Calculadora", true},
  };
  for (const auto& c : general) {
    QAction* a = window.findItem(c.item);
    ASSERT_NE(a, nullptr) << c.item;
    EXPECT_EQ(a->isEnabled(), c.enabled) << c.item;
  }

  // At level 2 without 108, Clientes turns off, while the tool "Reindexar Datos" is allowed from
  // this level. Both MenuState and BarState are called so the change shows.
  as(2, {3, 131, kRightMaintenance});
  window.MenuState();
  window.BarState();
  EXPECT_FALSE(window.findItem("Clientes")->isEnabled());
  EXPECT_TRUE(window.findItem("Reindexar Datos")->isEnabled());
  EXPECT_FALSE(window.findItem("Impresoras")->isEnabled());  // right 278 missing (and unregistered)

  // A level 5 user with no rights gets Conceptos even though right 104 is missing.
  as(5, {});
  window.MenuState();
  EXPECT_TRUE(window.findItem("Actualizar Catálogos")->isEnabled());
  EXPECT_TRUE(window.findItem("Conceptos")->isEnabled());

  // Disconnected: company items go off, while the repair items stay on.
  nf::ZSETAPPDATA("lConected", false);
  window.MenuState();
  EXPECT_FALSE(window.findItem("Clientes")->isEnabled());
  EXPECT_TRUE(window.findItem("Reindexar")->isEnabled());  // repairs work without the company
}

// The same rights at each level: what the level alone changes, for users logged in from their files.
TEST_F(MainWindow, EnabledItemsPerLevel) {
  for (const char* name : {"TConceptos", "TClientes", "TAlumnos", "TFacturas", "TRespaldoDatos",
                           "zCatSATDown", "zParametros", "TFrmReindex", "ZUserControl"})
    registry.Register(counted(name, &made));
  // With "Mantenimiento", which leads to its items.
  std::vector<int> rights = {104, 108, 116, 258, 131, 3, 9, 16, 27, kRightMaintenance};
  const char* names[] = {"GENERAL", "GERENTE", "ADMINISTRADOR", "PROPIETARIO", "SUPERVISOR"};
  for (int level = 1; level <= 5; ++level) users.addUser(names[level - 1], level, rights, "Secreta.2024");
  // The i-th character is the state at level i; for example "01111" means off only for the General
  // user.
  const struct Row {
    const char* item;
    const char* levels;  // enabled at levels 1 to 5
  } table[] = {
      {"Conceptos", "11111"},
      {"Alumnos", "00001"},
      {"Control de Usuarios", "11111"},
      {"Respaldo de Datos", "00001"},
      {"Actualizar Catálogos", "00001"},
      {"Barra: Clientes", "11111"},
      {"Barra: Parámetros", "01111"},
      {"Barra: Reindexar Datos", "01111"},
      {"Barra: Respaldo de Datos", "00001"},
      {"Barra: Documentos", "00001"},  // its button is the supervisor's
      {"Barra: Doctos", "00001"},
      {"Barra: CFDi en PDF", "00001"},
  };
  // Each level logs into a fresh session and builds its own window. ItemStates gives caption and
  // enabled pairs, and names starting with "Barra: " are tool bar buttons.
  for (int level = 1; level <= 5; ++level) {
    UserSession byLevel(users.files);
    ASSERT_TRUE(byLevel.logIn(names[level - 1], "Secreta.2024").ok);
    KvoPrincipal window(registry, byLevel);
    const auto states = window.ItemStates();
    for (const Row& row : table) {
      const auto found =
          std::find_if(states.begin(), states.end(), [&](const auto& s) { return s.first == row.item; });
      ASSERT_NE(found, states.end()) << row.item;
      EXPECT_EQ(found->second, row.levels[level - 1] == '1') << row.item << " at level " << level;
    }
    byLevel.logOut();
  }
}

// Each portal item of the "SAT" and "SPEI" menus opens its own page, for every user (the page's
// class checks the supervisor when it runs).
TEST_F(MainWindow, ThePortalItemsOpenTheirPagesByNumber) {
  std::map<std::string, int> opened;
  // The factory counts opens by class name and returns nullptr, so no window is kept.
  auto portal = [&](const std::string& name) {
    return ui::WindowClass{name,
                           [&opened, name](QWidget*) -> QWidget* {
                             ++opened[name];
                             return nullptr;
                           },
                           ui::WindowKind::Modal,
                           0,
                           {}};
  };
  for (int n = 1; n <= 10; ++n) registry.Register(portal("SATPORTALES" + std::to_string(n)));
  registry.Register(portal("SPEIPORTALES1"));
  // A level 1 user with no rights, yet every portal item must be enabled.
  as(1, {});
  KvoPrincipal window(registry, session);
  const std::pair<const char*, const char*> items[] = {{"CertiSAT Web", "SATPORTALES9"},
                                                       {"CertifSAT", "SATPORTALES1"},
                                                       {"Verificador CFDi", "SATPORTALES2"},
                                                       {"Validador CFDi", "SATPORTALES3"},
                                                       {"Portal CFDi", "SATPORTALES4"},
                                                       {"Validar R.F.C.", "SATPORTALES5"},
                                                       {"Validar R.F.C. y Código Postal", "SATPORTALES10"},
                                                       {"Recuperar Certificados", "SATPORTALES6"},
                                                       {"Catálogo de Claves de Productos", "SATPORTALES7"},
                                                       {"Catálogo de Unidades de Medida", "SATPORTALES8"},
                                                       {"Descargar desde Banxico", "SPEIPORTALES1"}};
  for (const auto& [caption, name] : items) {
    SCOPED_TRACE(caption);
    QAction* item = window.findItem(QString::fromUtf8(caption));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(opened[name], 1);
  }
  // Only factories add keys, and the checked names were all opened, so 11 keys means nothing else
  // was opened.
  EXPECT_EQ(opened.size(), 11u);
}

TEST_F(MainWindow, AnActionChecksAgainWhenTriggered) {
  registry.Register(counted("zCatSATDown", &made));
  as(5, {});
  KvoPrincipal window(registry, session);
  QAction* update = window.findItem("Actualizar Catálogos");
  ASSERT_TRUE(update->isEnabled());
  // The rights change without MenuState. Triggering the item must check again, refuse with
  // kWindowRefused, build no window and disable the item.
  as(1, {});  // the user changed; the menu was not evaluated again
  auto boxes = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
  update->trigger();
  EXPECT_EQ(made, 0);
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_NE(boxes.asked()[0].text.find(ui::kWindowRefused), std::string::npos);
  EXPECT_FALSE(update->isEnabled());
}

TEST_F(MainWindow, OneChildPerClassAndExitWaitsForTheChildren) {
  registry.Register(counted("TClientes", &made));
  as(1, {108, 9});
  KvoPrincipal window(registry, session);
  EXPECT_TRUE(window.findItem("Salir")->isEnabled());
  // The menu item opens TClientes, and Launch of the same class must not build a second one: made
  // stays 1 and one child exists.
  window.findItem("Clientes")->trigger();
  window.Launch("TClientes");
  EXPECT_EQ(made, 1);
  EXPECT_EQ(window.oMdi->subWindowList().size(), 1);
  // Once a child is open, the tool bar's "&Salir" is off, while the menu's Salir was on before.
  window.BarState();
  bool toolExitEnabled = false;
  for (QAction* a : window.oToolBar->actions())
    if (a->text() == "&Salir") toolExitEnabled = a->isEnabled();
  EXPECT_FALSE(toolExitEnabled);  // the tool bar's exit waits until no window is open

  // Salir closes every child and disconnects the company.
  EXPECT_TRUE(window.Salir());
  EXPECT_TRUE(window.oMdi->subWindowList().isEmpty());
  EXPECT_FALSE(nf::appdataGet<bool>("lConected", true));
}

// A window closed hands the front back to the one the clerk came from, not to the oldest one.
TEST_F(MainWindow, AWindowClosedGivesTheFrontBackToTheOneBefore) {
  for (const char* name : {"TClientes", "TFacturas", "TConceptos"}) registry.Register(counted(name, &made));
  as(5, {});
  KvoPrincipal window(registry, session);
  window.show();
  // The window has to be active for the MDI area to hand activation between children.
  QApplication::setActiveWindow(&window);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window)) << "the window never became active";
  // They open in this order, so TConceptos ends up in front.
  for (const char* name : {"TClientes", "TFacturas", "TConceptos"}) window.Launch(name);
  ASSERT_EQ(window.oMdi->subWindowList().size(), 3);
  QMdiSubWindow* facturas = window.oMdi->subWindowList()[1];
  // Closing the front child and flushing DeferredDelete removes it. The front must then be
  // TFacturas, the one opened before it, not TClientes.
  window.oMdi->activeSubWindow()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.oMdi->activeSubWindow(), facturas);
}

TEST_F(MainWindow, RightsRowsOfTheExtraControls) {
  auto count = [](const std::vector<RightsRow>& rows, int id) {
    return std::count_if(rows.begin(), rows.end(), [id](const RightsRow& r) { return r.id == id; });
  };
  // The first row is the group heading. Right 265 appears once and 266 not at all until
  // DEFAULT_PermisoEliminaPartida is set; after that, 265 appears twice and 266 once.
  auto rows = KvoPrincipal::ControlAccesos();
  EXPECT_EQ(rows.front().code, "m1Otros Controles");
  EXPECT_EQ(count(rows, 265), 1);
  EXPECT_EQ(count(rows, 266), 0);
  nf::ZSETAPPDATA("DEFAULT_PermisoEliminaPartida", true);
  rows = KvoPrincipal::ControlAccesos();
  EXPECT_EQ(count(rows, 265), 2);
  EXPECT_EQ(count(rows, 266), 1);

  as(5, {});
  KvoPrincipal window(registry, session);
  const auto bar = window.BarRights();
  // Each of these bar rights must appear at least once.
  for (int id : {9, 16, 39, 17, 3, 27, 5, 131, 132, 133, 278, 279}) EXPECT_GE(count(bar, id), 1) << id;
  const auto menu = window.MenuRights();
  EXPECT_EQ(count(menu, 258), 1);
  EXPECT_EQ(count(menu, 110), 1);
}

TEST_F(MainWindow, TheScheduledBackupOpensOnceWhenTheClockCrossesItsTime) {
  registry.Register(counted("TRespaldoDatos", &made));
  // The backup is due at 14:30, and the clock stands 1 second before.
  nf::ZSETAPPDATA("BACKUP_Timer", "14:30");
  core::FixedClock clock(core::Timestamp(2026, 12, 14, 14, 29, 59));
  core::ScopedClock useClock(clock);
  // Right 268 starts the timer when the window is built.
  as(2, {268});
  KvoPrincipal window(registry, session);
  EXPECT_TRUE(window.oTimerBackup->isActive());
  // No tick fell on 14:30:00. The tick at 14:30:02 crosses the time from 14:29:59 and opens the
  // window, and the tick at 14:30:03 must not open it again.
  window.BackupTick(core::Timestamp(2026, 12, 14, 14, 30, 2));  // the window was busy for 3 s
  window.BackupTick(core::Timestamp(2026, 12, 14, 14, 30, 3));
  EXPECT_EQ(made, 1);

  as(2, {});  // without right 268 there is no timer
  // Restarting without right 268 leaves the timer stopped.
  window.StartBackupTimer();
  EXPECT_FALSE(window.oTimerBackup->isActive());
}

TEST_F(MainWindow, TheCompanyWindowSwitchesAndTheMainWindowFollows) {
  registry.Register(counted("TClientes", &made));
  as(5, {});
  KvoPrincipal window(registry, session);
  // With no TEmpresas registered, nothing changes and the company stays connected.
  window.EmpresaSelecciona();  // no company window registered: the current company stays
  EXPECT_TRUE(nf::appdataGet<bool>("lConected", false));

  // The company window makes the switch itself; here it names the company it opened, or is left
  // disconnected when the chosen company could not be reached.
  registry.Register(
      {"TEmpresas", [](QWidget* parent) { return new ui::TForm(parent); }, ui::WindowKind::Modal, 0, {}});
  struct Case {
    int answer;
    bool reachable;
    bool connected;
    const char* company;
  } cases[] = {
      {2, true, true, ""},                   // cancelled: the current company stays
      {1, true, true, "SEGUNDA EMPRESA"},    // chosen and opened
      {1, false, false, "SEGUNDA EMPRESA"},  // chosen but unreachable
  };
  for (const auto& c : cases) {
    // The driver plays the company window: on answer 1 it names the company and sets "lConected"
    // as that window would, and it returns the button.
    ui::ScopedFormDriver driver([&c](ui::TForm&) {
      if (c.answer == 1) {
        nf::ZSETAPPDATA("EMPRESA_Nombre", "SEGUNDA EMPRESA");
        nf::ZSETAPPDATA("lConected", c.reachable);
      }
      return c.answer;
    });
    window.EmpresaSelecciona();
    // The default is the opposite of the expected value, so a missing key fails.
    EXPECT_EQ(nf::appdataGet<bool>("lConected", !c.connected), c.connected);
    if (*c.company) {
      EXPECT_EQ(window.oPanEnterprise->text(), c.company);
    }
    // Clientes follows the connection, so the menus were evaluated again after the switch.
    EXPECT_EQ(window.findItem("Clientes")->isEnabled(), c.connected);  // the menus follow
  }
}

TEST_F(MainWindow, TheDesktopPictureIsDrawnInTheMdiAreaByItsPosition) {
  noravik::testing::TempDir pictures;
  // An 8x8 red picture saved in lower case and named below in upper case.
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((pictures / "fondo.png").string())));
  nf::ZSETAPPDATA("Dir_Sistema", pictures.path().string() + "/");
  nf::ZSETAPPDATA("DESKTOP_Image", "FONDO.PNG");  // relative to the system folder, in any letter case
  KvoPrincipal window(registry, session);
  window.show();
  QApplication::processEvents();
  const QSize area = window.oMdi->viewport()->size();
  // The area must be wider than 16 so the checked points can fall outside the 8-pixel picture.
  ASSERT_GT(area.width(), 16);
  struct Case {
    const char* position;
    // Normal and Lateral put the picture at the top left, so (20,20) and the far corner are not
    // red. Centrado reddens the centre but not the corner. Mosaico and Expandir reach the far
    // corner, and their other point (-1,-1) is not checked.
    QPoint red, other;  // a point drawn red, and one that is not
  } cases[] = {
      {"Normal", {1, 1}, {area.width() - 1, area.height() - 1}},
      {"Lateral", {1, 1}, {20, 20}},  // not a position: as Normal
      {"Centrado", {area.width() / 2, area.height() / 2}, {1, 1}},
      {"Mosaico", {area.width() - 1, area.height() - 1}, {-1, -1}},
      {"Expandir", {area.width() - 1, area.height() - 1}, {-1, -1}},
  };
  for (const Case& c : cases) {
    nf::ZSETAPPDATA("DESKTOP_Position", c.position);
    window.DesktopImage();
    // In every position, the texture is the size of the viewport.
    const QImage drawn = window.oMdi->background().textureImage();
    ASSERT_EQ(drawn.size(), area) << c.position;
    EXPECT_EQ(drawn.pixel(c.red), QColor(Qt::red).rgb()) << c.position;
    if (c.other.x() >= 0) {
      EXPECT_NE(drawn.pixel(c.other), QColor(Qt::red).rgb()) << c.position;
    }
  }
  // The area grows: the picture is drawn again at its new size.
  window.resize(window.size() + QSize(100, 50));
  QApplication::processEvents();
  EXPECT_EQ(window.oMdi->background().textureImage().size(), window.oMdi->viewport()->size());
  // No picture, or one that cannot be read: the plain background.
  for (const char* name : {"", "falta.png"}) {
    nf::ZSETAPPDATA("DESKTOP_Image", name);
    window.DesktopImage();
    EXPECT_TRUE(window.oMdi->background().textureImage().isNull()) << name;
  }
  // The data panel shows the network user and the local IP, joined by ':'.
  EXPECT_EQ(window.oPanData->text().toStdString(), nf::ZNETGETUSER() + ":" + nf::ZGETLOCALIP());
}

}  // namespace
}  // namespace noravik::shell
