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
      {"Importar Datos Avanzado", When::Connected, shell::kRightDataImports, "TDataImports", "TDataImports"},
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
      {"Barra: Reindexar Datos", When::Tools, 3, "TFrmReindex", "TFrmReindex"},  // and its window's 120
      {"Barra: Respaldo de Datos", When::ConnectedSupervisor, 0, "TRespaldoDatos", "TRespaldoDatos"},
      {"Barra: Depuración de Sistema", When::ConnectedSupervisor, 0, "TSistemaDepura", "TSistemaDepura"},
      {"Barra: Sucursal", When::Tools, 3, "TSucursal", "TSucursal"},
      {"Barra: Sistema", When::Connected, 3, "zParametros", "zParametros"},
      {"Barra: Documentos", When::Supervisor, 27, "", ""},  // reached through the supervisor's button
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

// The main window's item of that name ("Barra: " and its caption for a tool).
QAction* itemOf(const shell::KvoPrincipal& window, const std::string& item) {
  return item.rfind("Barra: ", 0) == 0 ? window.findTool(QString::fromStdString(item.substr(7)))
                                       : window.findItem(QString::fromStdString(item));
}

// Triggers the action and answers the classes of the windows it opened, which are closed again.
std::vector<std::string> windowsOpenedBy(shell::KvoPrincipal& window, QAction* action) {
  ModalCatcher modal;
  action->trigger();
  QApplication::processEvents();
  std::vector<std::string> opened = modal.classes;
  for (QMdiSubWindow* sub : window.oMdi->subWindowList())
    if (sub->widget()) opened.push_back(sub->widget()->metaObject()->className());
  window.oMdi->closeAllSubWindows();
  QApplication::processEvents();
  return opened;
}

// Opens the item as the clerk would and answers whether a window of the class `madeOf` came up.
bool opensWindow(shell::KvoPrincipal& window, const std::string& item, const std::string& madeOf) {
  QAction* action = itemOf(window, item);
  if (!action) return false;
  const std::vector<std::string> opened = windowsOpenedBy(window, action);
  return std::any_of(opened.begin(), opened.end(),
                     [&](const std::string& made) { return made.ends_with(madeOf); });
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
    QAction* action = itemOf(window, rule.item);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    const std::vector<std::string> opened = windowsOpenedBy(window, action);
    const bool found = std::any_of(opened.begin(), opened.end(),
                                   [&](const std::string& made) { return made.ends_with(rule.madeOf); });
    std::string shown;
    for (const auto& o : opened) shown += o + " ";
    for (const auto& b : boxes) shown += "[" + b + "] ";
    EXPECT_TRUE(found) << "opened: " << shown;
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

// A clerk and a supervisor; the supervisor is logged in, with the users window of his main window open.
class RightsWalk : public ProgramMainWindow {
 protected:
  void SetUp() override {
    ProgramMainWindow::SetUp();
    program.logIn("CAJERO", 3, {});
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    supervisorWindow = std::make_unique<shell::KvoPrincipal>(program.registry, *program.session);
    made.reset(program.registry.Find("ZUserControl")->factory(supervisorWindow.get()));
    users = qobject_cast<shell::ZUserControl*>(made.get());
    ASSERT_NE(users, nullptr);
    rows = users->aOptions;
    ASSERT_GT(clerkIndex(), 0);
  }
  int clerkIndex() const { return users->oUsuario->findText(QStringLiteral("CAJERO")); }
  // Logs the clerk in and shows him his main window for `look`; then the supervisor is back.
  void asClerk(const std::function<void(shell::KvoPrincipal&)>& look) {
    program.session->logOut();
    if (program.session->logIn("CAJERO", "Secreta.2024").ok) {
      shell::KvoPrincipal clerk(program.registry, *program.session);
      clerk.resize(1200, 800);
      clerk.show();
      QApplication::setActiveWindow(&clerk);
      look(clerk);
    } else {
      ADD_FAILURE() << "the clerk does not log in";
    }
    program.session->logOut();
    if (!program.session->logIn("SUPERVISOR", "Secreta.2024").ok)
      ADD_FAILURE() << "the supervisor does not log in";
  }
  std::unique_ptr<shell::KvoPrincipal> supervisorWindow;
  std::unique_ptr<QWidget> made;
  shell::ZUserControl* users = nullptr;
  std::vector<shell::RightsRow> rows;
  foundation::ScopedMsgAnswers answers = foundation::ScopedMsgAnswers::answering(
      [](const foundation::MsgRequest&) { return foundation::MsgAnswer{}; });
};

// The whole rights tree, walked as a supervisor would: for each node with a right unticked in the users
// window (the rest ticked) and saved, the tree reads back what was saved, and the clerk then reaches
// nothing under that node: no menu item or tool runs, and no right below it is granted.
TEST_F(RightsWalk, ANodeUntickedInTheUsersWindowTakesAwayEverythingUnderIt) {
  auto depth = [&](size_t k) { return rows[k].code[1] - '0'; };

  std::set<std::string> walked;
  for (size_t node = 0; node + 1 < rows.size(); ++node) {
    if (depth(node + 1) <= depth(node) || rows[node].id == 0) continue;  // a leaf, or a menu for all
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

    asClerk([&](shell::KvoPrincipal& clerk) {
      for (size_t k : below) {
        const std::string caption = rows[k].caption();
        if (rows[k].id != 0) {
          EXPECT_FALSE(ui::rightGranted(rows[k].id)) << caption;
        }
        if (rows[k].code[0] != 'i') continue;
        const std::string tool = shell::kQuickAccess;
        QAction* action =
            itemOf(clerk, caption.rfind(tool, 0) == 0 ? "Barra: " + caption.substr(tool.size()) : caption);
        if (!action) continue;  // a right the windows ask for, checked above
        EXPECT_FALSE(action->isEnabled() && action->isVisible()) << caption;
        ModalCatcher modal;
        action->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(modal.classes.empty()) << caption << " opened " << modal.classes.front();
        EXPECT_TRUE(clerk.oMdi->subWindowList().isEmpty()) << caption;
        clerk.oMdi->closeAllSubWindows();
      }
    });
  }
  for (const char* node :
       {"Mantenimiento", "Clientes", "Facturas", "Acceso Rápido: Sistema", "P.A.C. (PRUEBA)"})
    EXPECT_EQ(walked.count(node), 1u) << node;
}

// The items of a main window in the order they were built, each with whether a clerk finds it open:
// enabled, and shown when it is a tool.
std::vector<std::pair<std::string, bool>> openItems(const shell::KvoPrincipal& window) {
  std::vector<std::pair<std::string, bool>> items = window.ItemStates();
  for (auto& [item, open] : items)
    if (item.rfind("Barra: ", 0) == 0)
      if (QAction* tool = window.findTool(QString::fromStdString(item.substr(7))))
        open = open && tool->isVisible();
  return items;
}

// The class of the window the item opens, by the table of rules; empty when none.
std::string windowOf(const std::string& item) {
  for (const Rule& r : rules())
    if (item == r.item) return r.madeOf;
  return {};
}

// Whether the item of that caption is open (any of them, when several share it).
bool isOpen(const std::vector<std::pair<std::string, bool>>& items, const std::string& caption) {
  return std::any_of(items.begin(), items.end(),
                     [&](const auto& i) { return i.first == caption && i.second; });
}

// What the menus give everyone (no right): open for a user with no right at all.
const std::vector<std::string>& givenToEveryone() {
  static const std::vector<std::string> items = {"Salir",
                                                 "Bitácoras",
                                                 "Canceladas (SAT)",
                                                 "Reporte Fiscal",
                                                 "Calculadora",
                                                 "Mosaico",
                                                 "Cascada",
                                                 "Siguiente",
                                                 "Cerrar Todas",
                                                 "Ayuda",
                                                 "Verificar Actualizaciones",
                                                 "Acerca de...",
                                                 "Información del Sistema...",
                                                 "CertiSAT Web",
                                                 "Validar R.F.C.",
                                                 "Catálogo de Unidades de Medida",
                                                 "Descargar desde Banxico"};
  return items;
}

// The rights tree walked the other way: each row of a menu item or a tool ticked alone in the users
// window (the tree ticks what leads to it and what shares its right) and saved. The clerk then finds
// open exactly what the tree shows ticked, its menus and tool included, and what the menus give
// everyone; the tool-bar's items without a row of their own follow their button and their window's
// menu item. Each item open opens its window.
TEST_F(RightsWalk, ARowTickedAloneInTheUsersWindowOpensExactlyWhatTheTreeShowsTicked) {
  const std::vector<shell::RightsRow> menu = supervisorWindow->MenuRights();

  // The tree's row of each item: the menu's items, in the order they were built, are the menu's rows in
  // the tree's order; a tool is its "Acceso Rápido" row.
  std::vector<size_t> menuRowInTree;
  std::map<std::string, size_t> toolRow;
  const std::string quick = shell::kQuickAccess;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (menuRowInTree.size() < menu.size() && rows[k].caption() == menu[menuRowInTree.size()].caption())
      menuRowInTree.push_back(k);
    if (rows[k].caption().rfind(quick, 0) == 0)
      toolRow["Barra: " + rows[k].caption().substr(quick.size())] = k;
  }
  ASSERT_EQ(menuRowInTree.size(), menu.size());
  std::set<size_t> itemRows(menuRowInTree.begin(), menuRowInTree.end());
  for (const auto& [tool, k] : toolRow) itemRows.insert(k);
  // The drop-down items without a row: the button they are reached through and their window's menu item.
  const std::map<std::string, std::vector<std::string>> rowless = {
      {"Barra: Reindexar Datos", {"Barra: Sistema", "Reindexar"}},
      {"Barra: Sucursal", {"Barra: Sistema"}},
      {"Barra: Documentos", {"Barra: Doctos"}},
      {"Barra: Cambiar de Usuario", {"Barra: Salir"}},
      {"Barra: Cambiar Contraseña", {"Barra: Salir"}}};
  const std::set<std::string> supervisorsOnly = {"Respaldo de Datos",        "Depuración de Sistema",
                                                 "Actualizar Catálogos",     "Barra: Doctos",
                                                 "Barra: Respaldo de Datos", "Barra: Depuración de Sistema",
                                                 "Barra: CFDi en PDF",       "Barra: CFDi en XML"};
  size_t walked = 0;
  for (size_t row = 0; row < rows.size(); ++row) {
    if (rows[row].id == 0 || !itemRows.count(row)) continue;
    ++walked;
    SCOPED_TRACE("ticked alone: " + rows[row].caption());
    users->Combobox2Change(clerkIndex());
    users->BtnSelecNoneClick();
    users->itemOfRow(row)->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(users->BtnGrabarClick());
    users->Combobox2Change(clerkIndex());
    auto ticked = [&](size_t k) {
      for (QTreeWidgetItem* i = users->itemOfRow(k); i; i = i->parent())
        if (i->checkState(0) != Qt::Checked) return false;
      return true;
    };
    // Rows that once shared a right are ticked apart.
    for (const auto& [one, other] : {std::pair{"Importar Datos Avanzado", "Parámetros"},
                                     std::pair{"Servidor de Correo Saliente", "Mantenimiento"}}) {
      if (rows[row].caption() != one) continue;
      for (size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].caption() == other) {
          EXPECT_EQ(users->itemOfRow(k)->checkState(0), Qt::Unchecked) << other;
        }
      }
    }
    // The menu item of that caption (the first), or the tool.
    std::function<bool(const std::string&)> expected = [&](const std::string& item) -> bool {
      if (supervisorsOnly.count(item)) return false;
      if (const auto found = rowless.find(item); found != rowless.end())
        return std::all_of(found->second.begin(), found->second.end(), expected);
      if (const auto found = toolRow.find(item); found != toolRow.end()) return ticked(found->second);
      for (size_t m = 0; m < menu.size(); ++m)
        if (menu[m].caption() == item) return ticked(menuRowInTree[m]);
      return false;
    };

    asClerk([&](shell::KvoPrincipal& clerk) {
      const auto items = openItems(clerk);
      size_t m = 0;
      for (const auto& [item, open] : items) {
        const bool tool = item.rfind("Barra: ", 0) == 0;
        const bool menuItem = !tool && menu[m].code[0] == 'i';  // not a menu heading
        EXPECT_EQ(open, tool ? expected(item) : !supervisorsOnly.count(item) && ticked(menuRowInTree[m]))
            << item;
        if (!tool) ++m;
        // The tools' button shows its menu to a user who may not open its window.
        const bool everyones =
            std::find(givenToEveryone().begin(), givenToEveryone().end(), item) != givenToEveryone().end();
        if (open && (tool || menuItem) && item != "Barra: Sistema" && !everyones && !windowOf(item).empty()) {
          EXPECT_TRUE(opensWindow(clerk, item, windowOf(item))) << item;
        }
      }
    });
  }
  EXPECT_GT(walked, 20u);
}

// What the menus give everyone stays open for a clerk made in the users window with nothing but
// "Facturas" and "Pagos" ticked, and then with nothing ticked at all: the tree shows it ticked, and each
// item opens its window.
TEST_F(RightsWalk, WhatTheMenusGiveEveryoneStaysOpenForEveryUser) {
  for (const bool invoices : {true, false}) {
    SCOPED_TRACE(invoices ? "Facturas and Pagos" : "no right at all");
    users->Combobox2Change(clerkIndex());
    users->BtnSelecNoneClick();
    for (size_t k = 0; k < rows.size(); ++k) {
      const std::string caption = rows[k].caption();
      if (invoices && (caption == "Facturas" || caption == "Pagos"))
        users->itemOfRow(k)->setCheckState(0, Qt::Checked);
      if (std::find(givenToEveryone().begin(), givenToEveryone().end(), caption) != givenToEveryone().end()) {
        EXPECT_EQ(users->itemOfRow(k)->checkState(0), Qt::Checked) << caption;
        EXPECT_FALSE(users->itemOfRow(k)->flags() & Qt::ItemIsUserCheckable) << caption;
      }
    }
    ASSERT_TRUE(users->BtnGrabarClick());
    asClerk([&](shell::KvoPrincipal& clerk) {
      const auto open = openItems(clerk);
      for (const char* menuName :
           {"Reportes", "Herramientas del Sistema", "Ventanas", "Ayuda", "SAT", "SPEI"})
        EXPECT_TRUE(isOpen(open, menuName)) << menuName;
      EXPECT_EQ(isOpen(open, "Pagos"), invoices);
      EXPECT_FALSE(isOpen(open, "Reindexar"));  // under "Mantenimiento", which has a right
      for (const std::string& item : givenToEveryone()) {
        EXPECT_TRUE(isOpen(open, item)) << item;
        if (!windowOf(item).empty()) {
          EXPECT_TRUE(opensWindow(clerk, item, windowOf(item))) << item;
        }
      }
      QApplication::setActiveWindow(&clerk);
      ModalCatcher modal;
      QTest::keyClick(&clerk, Qt::Key_F9);
      QApplication::processEvents();
      EXPECT_FALSE(modal.classes.empty() ||
                   modal.classes.front().find("TMiniCalculator") == std::string::npos);
    });
  }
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
