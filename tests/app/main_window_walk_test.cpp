// Every item of the real main window, over a new company and the program's own registrations: enabled
// exactly when its condition and right hold, and opening its window when triggered.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "shell/user_control.h"
#include "ui/user_rights.h"

namespace noravik::app {
namespace {

using testing::InstalledProgram;
using testing::ModalCatcher;

enum class When { Always, Connected, Supervisor, ConnectedSupervisor, Electronic, Tools, NoWindowOpen };

// An item of the main window: what enables it, its right and the window it opens (empty: none of the
// registry's) with the class that window is made of.
struct Rule {
  const char* item;
  When when;
  int right;
  const char* windowClass;
  const char* madeOf;
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> table = {
      {"Salir", When::Always, 0, "", ""},
      {"Conceptos", When::Connected, 104, "TConceptos", "TConceptos"},
      {"Clientes", When::Connected, 108, "TClientes", "TClientes"},
      {"Alumnos", When::Connected, 110, "TAlumnos", "TAlumnos"},
      {"Bitácoras", When::Connected, 0, "TBitacoras", "TBitacoras"},
      {"Facturas", When::Connected, 116, "TFacturas", "TFacturas"},
      {"Pagos", When::Connected, 144, "TPagosCFDi", "TPagosCFDi"},
      {"Notas de Crédito", When::Connected, 117, "tNotasCredito", "tNotasCredito"},
      {"Addendas", When::Connected, 116, "TAddendas", "TAddendas"},
      {"Canceladas (SAT)", When::Connected, 0, "TFactsCanceladas", "TFactsCanceladas"},
      {"Reporte Fiscal", When::Connected, 0, "TRepMensualFE", "TRepMensualFE"},
      {"Control de Usuarios", When::Connected, 258, "ZUserControl", "ZUserControl"},
      {"Mantenimiento", When::Connected, 120, "", ""},
      {"Parámetros", When::Connected, 131, "zParametros", "zParametros"},
      {"Normalización de Datos", When::Connected, 133, "TNormalize", "TNormalize"},
      {"Reindexar", When::Always, 120, "TFrmReindex", "TFrmReindex"},  // its menu's right
      {"Respaldo de Datos", When::ConnectedSupervisor, 0, "TRespaldoDatos", "TRespaldoDatos"},
      {"Depuración de Sistema", When::ConnectedSupervisor, 0, "TSistemaDepura", "TSistemaDepura"},
      {"Importar Datos Avanzado", When::Connected, 131, "TDataImports", "TDataImports"},
      {"Calculadora", When::Always, 0, "", "TMiniCalculator"},
      {"Servidor de Correo Saliente", When::Connected, shell::kRightMailServer, "zBlatConfig", "zBlatConfig"},
      {"P.A.C. (PRUEBA)", When::Electronic, 138, "", ""},
      {"Configuración", When::Electronic, 138, "zPACConfig", "zPACConfig"},  // its menu's right
      {"Actualizar Catálogos", When::Supervisor, 0, "zCatSATDown", "zCatSATDown"},
      {"Acerca de...", When::Always, 0, "zAcercade", "zAcercade"},
      {"Barra: Clientes", When::Connected, 9, "TClientes", "TClientes"},
      {"Barra: Facturas", When::Connected, 16, "TFacturas", "TFacturas"},
      {"Barra: Pagos", When::Connected, 39, "TPagosCFDi", "TPagosCFDi"},
      {"Barra: N.Crédito", When::Connected, 17, "tNotasCredito", "tNotasCredito"},
      {"Barra: Parámetros", When::Tools, 131, "zParametros", "zParametros"},
      {"Barra: Impresoras", When::Tools, 278, "TParamsLPT", "TParamsLPT"},
      {"Barra: Formátos de Impresión", When::Tools, 279, "TParamsFormatos", "TParamsFormatos"},
      {"Barra: Instalación de Datos", When::Tools, 132, "ZDBFInstall", "ZDBFInstall"},
      {"Barra: Normalización de Datos", When::Tools, 133, "TNormalize", "TNormalize"},
      {"Barra: Reindexar Datos", When::Tools, 3, "TFrmReindex", "TFrmReindex"},
      {"Barra: Respaldo de Datos", When::ConnectedSupervisor, 0, "TRespaldoDatos", "TRespaldoDatos"},
      {"Barra: Depuración de Sistema", When::ConnectedSupervisor, 0, "TSistemaDepura", "TSistemaDepura"},
      {"Barra: Sucursal", When::Tools, 3, "TSucursal", "TSucursal"},
      {"Barra: Sistema", When::Connected, 3, "zParametros", "zParametros"},
      {"Barra: Documentos", When::Always, 27, "", ""},
      {"Barra: CFDi en PDF", When::Supervisor, 0, "", ""},
      {"Barra: CFDi en XML", When::Supervisor, 0, "", ""},
      {"Barra: Doctos", When::Supervisor, 27, "", ""},
      // The drop-down items need their tool's right ("Salir", 5).
      {"Barra: Cambiar de Usuario", When::Always, 5, "", ""},
      {"Barra: Salir", When::Always, 5, "",
       ""},  // the users drop-down item; the tool itself waits for no window
  };
  return table;
}

bool holds(When when, int level, bool connected, bool windowOpen) {
  switch (when) {
    case When::Always:
      return true;
    case When::Connected:
      return connected;
    case When::Supervisor:
      return level == 5;
    case When::ConnectedSupervisor:
      return connected && level == 5;
    case When::Electronic:
      return true;  // electronic invoicing is switched on below
    case When::Tools:
      return connected && level > 1;
    case When::NoWindowOpen:
      return !windowOpen;
  }
  return false;
}

bool notYetBuilt(const std::string& windowClass) {
  const auto& pending = windowsNotYetBuilt();
  return std::find(pending.begin(), pending.end(), windowClass) != pending.end();
}

class ProgramMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::ZSETAPPDATA("CFD_PAC", "PRUEBA");
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    foundation::ZSETAPPDATA("SUCURSAL_Datos", true);
  }
  InstalledProgram program;
};

// The rights every non-supervisor gets in turn: none, and every right of the table.
std::vector<int> everyRight() {
  std::vector<int> rights;
  for (const Rule& r : rules())
    if (r.right) rights.push_back(r.right);
  return rights;
}

TEST_F(ProgramMainWindow, EveryItemIsEnabledExactlyWhenItsConditionAndRightHold) {
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  struct Who {
    int level;
    std::vector<int> rights;
  };
  const std::vector<Who> users = {{1, {}}, {1, everyRight()}, {2, everyRight()},
                                  {3, {}}, {4, everyRight()}, {5, {}}};
  for (const Who& who : users) {
    program.logIn("NIVEL" + std::to_string(who.level) + (who.rights.empty() ? "A" : "B"), who.level,
                  who.rights);
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    for (const bool connected : {true, false}) {
      foundation::ZSETAPPDATA("lConected", connected);
      shell::KvoPrincipal window(program.registry, *program.session);
      std::map<std::string, bool> states;
      for (const auto& [item, enabled] : window.ItemStates()) states.emplace(item, enabled);
      for (const Rule& rule : rules()) {
        SCOPED_TRACE(std::string(rule.item) + " level " + std::to_string(who.level) +
                     (connected ? " connected" : " not connected"));
        const auto found = states.find(rule.item);
        ASSERT_NE(found, states.end()) << "the main window has no such item";
        const bool granted = rule.right == 0 || who.level == 5 ||
                             std::find(who.rights.begin(), who.rights.end(), rule.right) != who.rights.end();
        const bool built = !*rule.windowClass || !notYetBuilt(rule.windowClass);
        EXPECT_EQ(found->second, built && granted && holds(rule.when, who.level, connected, false));
      }
    }
  }
}

TEST_F(ProgramMainWindow, EveryItemOpensItsWindowAndTheUnbuiltOnesAreNotRegistered) {
  // The backup and the purge also ask a supervisor for their own rights.
  program.logIn("SUPERVISOR", 5, {268, 142});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  for (const std::string& pending : windowsNotYetBuilt())
    EXPECT_EQ(program.registry.Find(pending), nullptr) << pending;

  shell::KvoPrincipal window(program.registry, *program.session);
  window.resize(1200, 800);
  window.show();
  std::vector<std::string> boxes;
  auto answers = foundation::ScopedMsgAnswers::answering([&boxes](const foundation::MsgRequest& r) {
    boxes.push_back(r.title + ": " + r.text);
    return foundation::MsgAnswer{};
  });
  for (const Rule& rule : rules()) {
    if (!*rule.madeOf) continue;
    SCOPED_TRACE(rule.item);
    boxes.clear();
    const std::string item = rule.item;
    QAction* action = item.rfind("Barra: ", 0) == 0 ? window.findTool(QString::fromStdString(item.substr(7)))
                                                    : window.findItem(QString::fromStdString(item));
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    ModalCatcher modal;
    action->trigger();
    QApplication::processEvents();
    std::vector<std::string> opened = modal.classes;
    for (QMdiSubWindow* sub : window.oMdi->subWindowList())
      if (sub->widget()) opened.push_back(sub->widget()->metaObject()->className());
    const bool found = std::any_of(opened.begin(), opened.end(), [&](const std::string& made) {
      return made.size() >= std::string(rule.madeOf).size() &&
             made.compare(made.size() - std::string(rule.madeOf).size(), std::string::npos, rule.madeOf) == 0;
    });
    std::string shown;
    for (const auto& o : opened) shown += o + " ";
    for (const auto& b : boxes) shown += "[" + b + "] ";
    EXPECT_TRUE(found) << "opened: " << shown;
    window.oMdi->closeAllSubWindows();
    QApplication::processEvents();
  }
}

TEST_F(ProgramMainWindow, HotKeysReachTheirWindows) {
  program.logIn("SUPERVISOR", 5, {});
  shell::KvoPrincipal window(program.registry, *program.session);
  window.show();
  QApplication::setActiveWindow(&window);
  ModalCatcher modal;
  QTest::keyClick(&window, Qt::Key_F9);
  QApplication::processEvents();
  ASSERT_FALSE(modal.classes.empty());
  EXPECT_NE(modal.classes.front().find("TMiniCalculator"), std::string::npos);

  // Ctrl+F6 goes to the next open window; "Ventanas" lists them.
  window.Launch("TClientes");
  window.Launch("TConceptos");
  ASSERT_EQ(window.oMdi->subWindowList().size(), 2);
  QMdiSubWindow* before = window.oMdi->activeSubWindow();
  QAction* next = window.findItem("Siguiente");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->shortcut(), QKeySequence(QStringLiteral("Ctrl+F6")));
  next->trigger();
  EXPECT_NE(window.oMdi->activeSubWindow(), before);
  QMenu* windows = nullptr;
  for (QMenu* menu : window.findChildren<QMenu*>())
    if (menu->title() == QStringLiteral("Ventanas")) windows = menu;
  ASSERT_NE(windows, nullptr);
  emit windows->aboutToShow();
  QStringList listed;
  for (QAction* a : windows->actions()) listed << a->text();
  for (QMdiSubWindow* sub : window.oMdi->subWindowList())
    EXPECT_TRUE(listed.join('|').contains(sub->windowTitle())) << listed.join('|').toStdString();
  window.oMdi->closeAllSubWindows();
}

// The whole rights tree, walked as a supervisor would: for each node unticked in the users window (the
// rest ticked) and saved, the tree reads back what was saved, and the clerk then reaches nothing
// under that node: no menu item, tool or hot key runs, and no right below it is granted.
TEST_F(ProgramMainWindow, ANodeUntickedInTheUsersWindowTakesAwayEverythingUnderIt) {
  program.logIn("CAJERO", 3, {});
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  shell::KvoPrincipal supervisorWindow(program.registry, *program.session);
  std::unique_ptr<QWidget> made(program.registry.Find("ZUserControl")->factory(&supervisorWindow));
  auto* users = qobject_cast<shell::ZUserControl*>(made.get());
  ASSERT_NE(users, nullptr);
  const std::vector<shell::RightsRow> rows = users->aOptions;
  auto depth = [&](size_t k) { return rows[k].code[1] - '0'; };
  auto clerkIndex = [&] { return users->oUsuario->findText(QStringLiteral("CAJERO")); };
  ASSERT_GT(clerkIndex(), 0);
  auto answers = foundation::ScopedMsgAnswers::answering(
      [](const foundation::MsgRequest&) { return foundation::MsgAnswer{}; });

  std::set<std::string> walked;
  for (size_t node = 0; node + 1 < rows.size(); ++node) {
    if (depth(node + 1) <= depth(node)) continue;  // a leaf
    walked.insert(rows[node].caption());
    SCOPED_TRACE("node " + rows[node].caption());
    users->Combobox2Change(clerkIndex());
    users->BtnSelecAllClick();
    users->itemOfRow(node)->setCheckState(0, Qt::Unchecked);
    std::vector<Qt::CheckState> shown;
    for (size_t k = 0; k < rows.size(); ++k) shown.push_back(users->itemOfRow(k)->checkState(0));
    std::vector<size_t> below;
    for (size_t k = node + 1; k < rows.size() && depth(k) > depth(node); ++k) {
      below.push_back(k);
      EXPECT_EQ(shown[k], Qt::Unchecked) << rows[k].caption();
    }
    ASSERT_TRUE(users->BtnGrabarClick());
    users->Combobox2Change(clerkIndex());
    for (size_t k = 0; k < rows.size(); ++k)
      EXPECT_EQ(users->itemOfRow(k)->checkState(0), shown[k]) << "read back: " << rows[k].caption();

    program.session->logOut();
    ASSERT_TRUE(program.session->logIn("CAJERO", "Secreta.2024").ok);
    {
      shell::KvoPrincipal clerk(program.registry, *program.session);
      clerk.show();
      QApplication::setActiveWindow(&clerk);
      for (size_t k : below) {
        const std::string caption = rows[k].caption();
        if (rows[k].id != 0) {
          EXPECT_FALSE(ui::rightGranted(rows[k].id)) << caption;
        }
        if (rows[k].code[0] != 'i') continue;
        const std::string tool = "Acceso Rápido: ";
        QAction* action = caption.rfind(tool, 0) == 0
                              ? clerk.findTool(QString::fromStdString(caption.substr(tool.size())))
                              : clerk.findItem(QString::fromStdString(caption));
        if (!action) continue;  // a right the windows ask for, checked above
        EXPECT_FALSE(action->isEnabled() && action->isVisible()) << caption;
        ModalCatcher modal;
        action->trigger();
        if (caption == "Calculadora") QTest::keyClick(&clerk, Qt::Key_F9);
        QApplication::processEvents();
        EXPECT_TRUE(modal.classes.empty()) << caption << " opened " << modal.classes.front();
        EXPECT_TRUE(clerk.oMdi->subWindowList().isEmpty()) << caption;
        clerk.oMdi->closeAllSubWindows();
      }
    }
    program.session->logOut();
    ASSERT_TRUE(program.session->logIn("SUPERVISOR", "Secreta.2024").ok);
  }
  for (const char* node : {"Herramientas del Sistema", "Mantenimiento", "Ventanas", "Clientes", "Otros Controles"})
    EXPECT_EQ(walked.count(node), 1u) << node;
}

// The users window offers every right of the main window's menu, tool bar and extra controls, each
// under the item it governs.
TEST_F(ProgramMainWindow, TheUsersWindowOffersEveryRightWhereItsItemIs) {
  program.logIn("SUPERVISOR", 5, {});
  shell::KvoPrincipal window(program.registry, *program.session);
  std::unique_ptr<QWidget> made(program.registry.Find("ZUserControl")->factory(&window));
  auto* users = qobject_cast<shell::ZUserControl*>(made.get());
  ASSERT_NE(users, nullptr);
  std::set<int> ids;
  std::multiset<std::string> captions;
  for (const shell::RightsRow& row : users->aOptions) {
    ids.insert(row.id);
    captions.insert(row.caption());
  }
  for (int id : {104, 108, 110, 116, 258, 131, 133, 120, 281, 9, 16, 3, 27, 175, 209, 265, 268, 278, 279})
    EXPECT_EQ(ids.count(id), 1u) << id;
  // The tool bar's rows under their menu items each say which button they are.
  EXPECT_EQ(captions.count("Acceso Rápido"), 0u);
  for (const char* tool : {"Clientes", "Facturas", "Pagos", "N.Crédito", "Sistema", "Parámetros", "Impresoras",
                           "Formátos de Impresión", "Instalación de Datos", "Normalización de Datos"})
    EXPECT_EQ(captions.count(std::string("Acceso Rápido: ") + tool), 1u) << tool;
  EXPECT_EQ(captions.count("Otros Controles"), 1u);
}

}  // namespace
}  // namespace noravik::app
