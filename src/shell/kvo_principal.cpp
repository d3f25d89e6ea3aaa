/*
 * The program's main window, made of an MDI area, a menu bar, a quick-access toolbar and a status
 * bar. Each menu item, menu heading and tool is recorded as an Item in items_, together with a
 * condition, a right and the window class it opens. The constructor builds the menus, then the
 * tools, then names the rights, and governRights works out each item's guards from the menu rows
 * above it and from the drop-down that owns it. MenuState and BarState run allowed over items_
 * again whenever the session or the open windows change, and runItem checks once more at click
 * time. Closing goes through closeEverything a single time, which closes the windows before the
 * tables.
 */
#include "shell/kvo_principal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/web_view.h"
#include "foundation/files/atomic.h"
#include "foundation/files/environment.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/cfdi_switch.h"
#include "foundation/settings/working_date.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "foundation/text/trimmed.h"
#include "platform/core/letter_case.h"
#include "platform/crypto/crypto.h"
#include "shell/app_version.h"
#include "shell/help.h"
#include "shell/startup.h"
#include "shell/system_date.h"
#include "shell/update_window.h"
#include "shell/user_login.h"
#include "shell/user_password.h"
#include "shell/user_session.h"
#include "ui/mini_calculator.h"
#include "ui/rights.h"
#include "ui/tform.h"
#include "ui/user_rights.h"
#include "ui/window_placement.h"
#include "ui/window_registry.h"

namespace noravik::shell {

using foundation::appdataGet;

namespace {

// Cleared by closeEverything, so every "connected" item turns off once the tables are closed.
bool connected() {
  return appdataGet<bool>("lConected", false);
}
bool supervisor() {
  return ui::currentUserIsSupervisor();
}
bool always() {
  return true;
}
bool electronic() {
  return electronicInvoicing();
}
// Tools are for users above the General level.
bool notGeneral() {
  // A user without a rights record counts as General and is denied.
  const auto rights = ui::currentUserRights();
  return rights && rights->level() > 1;
}

// Drops every '&' mnemonic marker, so "C&lientes" compares as "Clientes" in rights rows and in
// findItem.
QString plain(QString caption) {
  return caption.remove('&');
}

// Opens the folder named by a setting in the desktop's file manager, and shows a message instead
// when the setting is empty.
void openFolder(const std::string& setting) {
  const std::string folder = appdataGet<std::string>(setting, "");
  if (folder.empty()) {
    foundation::ZMSGSTOP("No está configurada la carpeta " + setting + ".");
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

}  // namespace

// Does nothing for a null image. An unknown or empty position draws the image at its own size at
// the area's top-left corner.
void drawDesktopImage(QPainter& painter, const QRect& area, const QImage& image,
                      const std::string& position) {
  if (image.isNull()) return;
  if (position == "Centrado") {
    // Centred: with an area 800 wide and an image 200 wide, x is 0 + (800 - 200) / 2 = 300.
    painter.drawImage(QPoint(area.x() + (area.width() - image.width()) / 2,
                             area.y() + (area.height() - image.height()) / 2),
                      image);
  } else if (position == "Mosaico") {
    painter.save();
    painter.setClipRect(area);
    // Tiles start at the top-left and step by the image size until they pass the right and bottom
    // edges, where the clip cuts them. A 300-wide area with a 128-wide image gets tiles at x 0,
    // 128 and 256.
    for (int y = area.y(); y <= area.bottom(); y += image.height())
      for (int x = area.x(); x <= area.right(); x += image.width()) painter.drawImage(QPoint(x, y), image);
    painter.restore();
  } else if (position == "Expandir") {
    painter.drawImage(area, image);
  } else {
    painter.drawImage(area.topLeft(), image);
  }
}

KvoPrincipal::KvoPrincipal(ui::WindowRegistry& registry, UserSession& session, QWidget* parent)
    : QMainWindow(parent), registry_(registry), session_(session) {
  oMdi = new QMdiArea(this);
  oMdi->setObjectName("oMdi");
  // A window closed gives the front back to the one the user came from.
  oMdi->setActivationOrder(QMdiArea::ActivationHistoryOrder);
  setCentralWidget(oMdi);
  // The default background is kept so paintDesktop can restore it, and can fill behind a picture
  // that does not cover the area.
  plainDesktop_ = oMdi->background();
  // Viewport resizes reach eventFilter, which repaints the desktop picture at the new size.
  oMdi->viewport()->installEventFilter(this);
  oToolBar = addToolBar(QStringLiteral("Acceso Rápido"));
  oToolBar->setObjectName("oToolBar");
  oPanNotice = new QLabel(this);
  oPanNotice->setText(QString::fromStdString(noticeText(core::Clock::current().now().date().year())));
  oPanEnterprise = new QLabel(this);
  oPanUser = new QLabel(this);
  oPanData =
      new QLabel(QString::fromStdString(foundation::ZNETGETUSER() + ":" + foundation::ZGETLOCALIP()), this);
  oPanDate = new QLabel(this);
  oTBUpdate = new QLabel(QString::fromStdString("Ver.: " + ZVERSIONAPP(kProgramVersion, false)), this);
  statusBar()->addWidget(oPanNotice);
  statusBar()->addWidget(oPanEnterprise, 1);
  statusBar()->addWidget(oPanUser, 1);
  oPanData->setMinimumWidth(200);
  oPanData->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  statusBar()->addPermanentWidget(oPanData);
  statusBar()->addPermanentWidget(oPanDate);
  statusBar()->addPermanentWidget(oTBUpdate);
  oPanBackup = new QLabel(this);
  oPanBackup->setVisible(false);
  statusBar()->addPermanentWidget(oPanBackup);
  oTimerBackup = new QTimer(this);
  oTimerBackup->setInterval(1000);
  // Each second the backup schedule is asked whether a run is due.
  connect(oTimerBackup, &QTimer::timeout, this, [this] { BackupTick(core::Clock::current().now()); });
  oTimerFecha = new QTimer(this);
  oTimerFecha->setInterval(1000);
  connect(oTimerFecha, &QTimer::timeout, this, [this] {
    const core::Value before = foundation::APPDATA().get("dFechadeTrabajo", core::Value());
    const core::Date now = foundation::workingDate();
    // The panels are redrawn only when the stored working date is missing or differs from what
    // workingDate() answers now, not on every tick.
    if (!before.isDate() || before.asDate() != now) showCompanyPanels();
  });
  oTimerFecha->start();
  // Both builders fill items_ and menuRows_ before the rights are named and governRights reads
  // them.
  BarMenu();
  ButtonBar();
  // A refused action names the right it lacks as the users window's tree shows it.
  for (const std::vector<RightsRow>& rows : {ControlAccesos(), MenuRights(), BarRights()})
    for (const RightsRow& row : rows)
      if (row.id > 0 && row.code.size() > 2) ui::nameRight(row.id, row.code.substr(2));
  // Runs only after ButtonBar, because a drop-down's items take their guards from the tool that
  // attach marked as their owner.
  governRights();
  // Activating a window re-evaluates the tools, whose conditions can depend on the open windows
  // (the exit tool needs none open).
  connect(oMdi, &QMdiArea::subWindowActivated, this, [this] { BarState(); });
  ShowCompany();
  // The windows that do not fit the area stay reachable; the frame opens where it stood last time.
  oMdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  oMdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The frame's position is kept in the file named by cFileIni.
  ui::keepPlacement(*this, appdataGet<std::string>("cFileIni", ""));
}

// When no run action is given, one with a window class gets Launch of that class. The item's
// index, rather than a reference, is captured for the click, since items_ grows while the menus
// are built.
QAction* KvoPrincipal::addItem(QMenu* menu, const QString& caption, std::function<bool()> condition,
                               int right, std::string windowClass, std::function<void()> run, int depth) {
  QAction* action = menu->addAction(caption);
  const size_t index = items_.size();
  items_.push_back({action, std::move(condition), right, windowClass, depth, false, {}});
  // Links the item to its row in menuRows_, where governRights later finds the menus above it.
  items_.back().menuRow = menuRows_.size();
  if (!run && !windowClass.empty()) run = [this, windowClass] { Launch(windowClass); };
  connect(action, &QAction::triggered, this, [this, index, run] { runItem(index, run); });
  // Row code is "i", the depth, then the plain caption, so "Parámetros" at depth 3 becomes
  // "i3Parámetros".
  menuRows_.push_back({"i" + std::to_string(depth) + plain(caption).toStdString(), right, std::nullopt});
  return action;
}

// The checks run in order: the window class must be registered, the owning tool allowed, the
// condition true and no right missing. A drop-down tool skips mayOpen because it can show its menu
// instead of the window.
bool KvoPrincipal::allowed(const Item& item) const {
  if (!item.windowClass.empty() && !registry_.Find(item.windowClass)) return false;
  // A drop-down's item is reached only through its tool.
  if (item.owner < items_.size() && !allowed(items_[item.owner])) return false;
  bool holds = false;
  try {
    holds = item.condition && item.condition();
  } catch (...) {
    holds = false;  // a condition that cannot be evaluated denies
  }
  if (!holds || lackingRight(item) != 0) return false;
  return item.dropDown || mayOpen(item);
}

// Answers the first missing right id, checking the item's own right, then its guards in order,
// then the window's tick. Zero means nothing is missing, and a supervisor always gets zero.
int KvoPrincipal::lackingRight(const Item& item) const {
  if (supervisor()) return 0;
  if (item.right != 0 && !ui::rightGranted(item.right)) return item.right;
  for (int guard : item.guards)
    if (!ui::rightGranted(guard)) return guard;
  // A tool with a drop-down opens its window only for a user who may, and its menu otherwise.
  return item.dropDown ? 0 : windowRefused(item);
}

int KvoPrincipal::windowRefused(const Item& item) const {
  // A tool opens its window where the menu would: the tick the tree shows on the window's menu item.
  if (!item.tool || item.windowClass.empty() || supervisor()) return 0;
  // A window class with no recorded tick, or with tick 0, is open to every user.
  const auto found = windowRights_.find(item.windowClass);
  if (found == windowRights_.end() || found->second == 0 || ui::rightGranted(found->second)) return 0;
  return found->second;
}

void KvoPrincipal::governRights() {
  // Menu items: the menus above their row.
  const std::vector<std::vector<int>> menuGuards = rowGuards(menuRows_);
  // For a tool, finds the menu row whose caption equals its group, such as "Herramientas del
  // Sistema". It answers that row's own id first, followed by the guards above the row. A group
  // without a matching row gives no guards.
  auto placedUnder = [&](const std::string& group) -> std::vector<int> {
    for (size_t k = 0; k < menuRows_.size(); ++k) {
      if (menuRows_[k].caption() != group) continue;
      std::vector<int> guards = menuGuards[k];
      if (menuRows_[k].id != 0) guards.insert(guards.begin(), menuRows_[k].id);
      return guards;
    }
    return {};
  };
  // A menu item takes the guards of its own row, and an item that has no row takes none.
  for (Item& item : items_)
    item.guards = item.tool ? placedUnder(item.group)
                            : item.menuRow < menuGuards.size() ? menuGuards[item.menuRow] : std::vector<int>{};
  // Drop-down items are reached through their tool: its right and nodes govern them too.
  for (size_t k = 0; k < items_.size(); ++k) {
    const Item& owner = items_[k];
    if (!owner.dropDown) continue;
    // The tool's right goes in front of its guards. Guards the item already holds are not added
    // twice.
    std::vector<int> above = owner.guards;
    if (owner.right != 0) above.insert(above.begin(), owner.right);
    for (Item& item : items_) {
      // Skips the tool itself and any item that is not in this tool's menu.
      if (item.action == owner.action || !owner.dropDown->actions().contains(item.action)) continue;
      item.owner = k;
      for (int guard : above)
        if (std::find(item.guards.begin(), item.guards.end(), guard) == item.guards.end())
          item.guards.push_back(guard);
    }
  }
  // Each window's tick: that of the menu item that opens it, its own or, for an item without a right,
  // the nearest menu's above it (none: the menu gives the window to everyone).
  windowRights_.clear();
  for (const Item& item : items_) {
    if (item.tool || item.windowClass.empty() || item.menuRow >= menuGuards.size()) continue;
    const std::vector<int>& above = menuGuards[item.menuRow];
    // emplace keeps the first menu item found for a class. An item without a right takes the front
    // of its row's guards, which is 0 when nothing is above it.
    windowRights_.emplace(item.windowClass, item.right != 0 ? item.right : above.empty() ? 0 : above.front());
  }
}

std::vector<RightsRow> KvoPrincipal::RightsTree() const {
  // The tree adds the extra controls' heading itself.
  std::vector<RightsRow> extras = ControlAccesos();
  // The remaining rows, in order, are handed with the menu rows and the bar rows to
  // buildRightsRows.
  std::erase_if(extras, [](const RightsRow& r) { return r.code == "m1Otros Controles"; });
  return buildRightsRows(MenuRights(), BarRights(), std::move(extras));
}

// An unregistered class cannot open. A registered one opens when its own right is 0, equals the
// item's already-checked right, is granted, or the user is a supervisor.
bool KvoPrincipal::mayOpen(const Item& item) const {
  if (item.windowClass.empty()) return true;
  const ui::WindowClass* c = registry_.Find(item.windowClass);
  return c && (c->right == 0 || c->right == item.right || ui::rightGranted(c->right) || supervisor());
}

void KvoPrincipal::runItem(size_t index, const std::function<void()>& run) {
  // The menu may be stale (a user change, a table closed): decide again now.
  if (!allowed(items_[index])) {
    const Item& item = items_[index];
    // A missing right is named; any other refusal (no company open, a condition) says no more.
    const int missing = lackingRight(item);
    foundation::ZMSGSTOP(missing != 0 ? ui::missingRightMessage(missing) : std::string(ui::kWindowRefused));
    // Both states are refreshed, so the refused item and any other stale one grey out now.
    MenuState();
    BarState();
    return;
  }
  if (run) run();
}

void KvoPrincipal::BarMenu() {
  QMenuBar* bar = menuBar();
  // A menu is an item too: taking its right away closes it and everything in it.
  auto heading = [this](QMenu* menu, int depth, int right, std::function<bool()> condition = always) {
    items_.push_back({menu->menuAction(), std::move(condition), right, {}, depth, false, {}});
    items_.back().menuRow = menuRows_.size();
    menuRows_.push_back(
        {"m" + std::to_string(depth) + plain(menu->title()).toStdString(), right, std::nullopt});
  };

  QAction* exit = bar->addAction(QStringLiteral("&Salir"));
  // Salir sits directly on the bar with no right, and its row is "i1Salir".
  items_.push_back({exit, always, 0, {}, 1, false, {}});
  connect(exit, &QAction::triggered, this, [this] { Salir(); });
  menuRows_.push_back({"i1Salir", 0, std::nullopt});

  QMenu* catalogs = bar->addMenu(QStringLiteral("&Catálogos"));
  heading(catalogs, 1, 0);
  catalogs->addSeparator();
  // The arguments after the caption are the condition, the right id and the window class; a click
  // launches "TConceptos".
  addItem(catalogs, QStringLiteral("&Conceptos"), connected, 104, "TConceptos");
  catalogs->addSeparator();
  addItem(catalogs, QStringLiteral("&Clientes"), connected, 108, "TClientes");
  addItem(catalogs, QStringLiteral("&Alumnos"), connected, 110, "TAlumnos");

  QMenu* daily = bar->addMenu(QStringLiteral("&Diario"));
  heading(daily, 1, 0);
  addItem(daily, QStringLiteral("&Bitácoras"), connected, 0, "TBitacoras");
  addItem(daily, QStringLiteral("&Facturas"), connected, 116, "TFacturas");
  addItem(daily, QStringLiteral("Pago&s"), connected, 144, "TPagosCFDi");
  addItem(daily, QStringLiteral("&Notas de Crédito"), connected, 117, "tNotasCredito");
  addItem(daily, QStringLiteral("A&ddendas"), connected, 116, "TAddendas");

  QMenu* reports = bar->addMenu(QStringLiteral("&Reportes"));
  heading(reports, 1, 0);
  QMenu* invoiceReports = reports->addMenu(QStringLiteral("&Facturas"));
  heading(invoiceReports, 2, 0);
  addItem(invoiceReports, QStringLiteral("Canceladas (SAT)"), connected, 0, "TFactsCanceladas", {}, 3);
  addItem(invoiceReports, QStringLiteral("Reporte Fiscal"), connected, 0, "TRepMensualFE", {}, 3);

  QMenu* tools = bar->addMenu(QStringLiteral("&Herramientas del Sistema"));
  heading(tools, 1, 0);
  addItem(tools, QStringLiteral("Control de &Usuarios"), connected, kRightUserControl, "ZUserControl");
  QMenu* maintenance = tools->addMenu(QStringLiteral("&Mantenimiento"));
  // The only heading with its own right and condition. governRights turns kRightMaintenance into a
  // guard of every item listed under it.
  heading(maintenance, 2, kRightMaintenance, connected);
  addItem(maintenance, QStringLiteral("Parámetros"), connected, 131, "zParametros", {}, 3);
  maintenance->addSeparator();
  addItem(maintenance, QStringLiteral("Normalización de Datos"), connected, 133, "TNormalize", {}, 3);
  addItem(maintenance, QStringLiteral("&Reindexar"), always, 0, "TFrmReindex", {}, 3);
  maintenance->addSeparator();
  addItem(
      maintenance, QStringLiteral("Respaldo de Datos"), [] { return connected() && supervisor(); }, 0,
      "TRespaldoDatos", {}, 3);
  maintenance->addSeparator();
  addItem(
      maintenance, QStringLiteral("Depuración de Sistema"), [] { return connected() && supervisor(); }, 0,
      "TSistemaDepura", {}, 3);
  maintenance->addSeparator();
  addItem(maintenance, QStringLiteral("Importar Datos Avanzado"), connected, kRightDataImports,
          "TDataImports", {}, 3);
  // The calculator has no window class, so its run action is the modal calculator itself.
  addItem(tools, QStringLiteral("&Calculadora"), always, 0, {}, [this] { Calculadora(); });
  // F9 opens the calculator from anywhere in the program, for a user its menu item serves.
  auto* calculator = new QShortcut(QKeySequence(Qt::Key_F9), this);
  calculator->setContext(Qt::ApplicationShortcut);
  // The captured index is that of the Calculadora item just added, so F9 is refused exactly when
  // that menu item would be.
  connect(calculator, &QShortcut::activated, this,
          [this, index = items_.size() - 1] { runItem(index, [this] { Calculadora(); }); });
  addItem(tools, QStringLiteral("&Servidor de Correo Saliente"), connected, kRightMailServer, "zBlatConfig");

  {
    // Built without a provider too: its "Configuración" is where the provider is chosen.
    const std::string pac = appdataGet<std::string>("CFD_PAC", "");
    // With CFD_PAC set to "X" the menu reads "&P.A.C. (X)", and without it just "&P.A.C.".
    QMenu* pacMenu = bar->addMenu(QString::fromStdString(pac.empty() ? "&P.A.C." : "&P.A.C. (" + pac + ")"));
    // Kept so MenuState can retitle the menu when the provider or electronic invoicing changes.
    pacMenu_ = pacMenu->menuAction();
    // The whole menu needs right 138 and electronic invoicing switched on.
    heading(pacMenu, 1, 138, electronic);
    addItem(pacMenu, QStringLiteral("Configuración"), electronic, 0, "zPACConfig");
  }

  QMenu* windows = bar->addMenu(QStringLiteral("Ventanas"));
  heading(windows, 1, 0);
  addItem(windows, QStringLiteral("&Mosaico"), always, 0, {}, [this] { oMdi->tileSubWindows(); });
  addItem(windows, QStringLiteral("&Cascada"), always, 0, {}, [this] { oMdi->cascadeSubWindows(); });
  QAction* next = addItem(windows, QStringLiteral("&Siguiente"), always, 0, {},
                          [this] { oMdi->activateNextSubWindow(); });
  next->setShortcut(QKeySequence(QStringLiteral("Ctrl+F6")));
  windows->addSeparator();
  addItem(windows, QStringLiteral("Cerrar &Todas"), always, 0, {}, [this] { oMdi->closeAllSubWindows(); });
  // The open windows, listed each time the menu opens; the active one is checked.
  connect(windows, &QMenu::aboutToShow, this, [this, windows] { ListWindows(windows); });

  QMenu* help = bar->addMenu(QStringLiteral("&Ayuda"));
  heading(help, 1, 0);
  addItem(help, QStringLiteral("&Ayuda"), always, 0, {}, [] { ShowHelp(); });
  // The links have already passed the https filter in webLinks. A browser that fails to open gets
  // a message naming the address.
  for (const WebLink& link : webLinks())
    addItem(help, QString::fromStdString(link.caption), always, 0, {}, [address = link.address] {
      if (!foundation::WWWTOLVANEMX(address))
        foundation::ZMSGSTOP("No se pudo abrir la página en el navegador:\r\n" + address);
    });
  help->addSeparator();
  addItem(help, QStringLiteral("&Verificar Actualizaciones"), always, 0, {}, [this] { ActualizaSistema(); });
  help->addSeparator();
  addItem(help, QStringLiteral("A&cerca de..."), always, 0, "zAcercade");
  addItem(help, QStringLiteral("&Información del Sistema..."), always, 0, {},
          [this] { foundation::ZMSGINFO(AppInfo(), "Información sobre la aplicación."); });
  help->addSeparator();
  QMenu* sat = help->addMenu(QStringLiteral("&SAT"));
  heading(sat, 2, 0);
  // The portals open through classes the CFDI folder registers ("SATPORTALES<n>", "SPEIPORTALES<n>"),
  // which check the supervisor when they run.
  const std::pair<const char*, int> portales[] = {{"&CertiSAT Web", 9},
                                                  {"Certif&SAT", 1},
                                                  {"&Verificador CFDi", 2},
                                                  {"Va&lidador CFDi", 3},
                                                  {"&Portal CFDi", 4},
                                                  {"Validar &R.F.C.", 5},
                                                  {"Validar R.F.C. y Código &Postal", 10},
                                                  {"Recuperar Cer&tificados", 6},
                                                  {"Catálogo de Claves de Productos", 7},
                                                  {"Catálogo de Unidades de Medida", 8}};
  // Each pair gives a class such as "SATPORTALES9". An item whose class is not registered stays
  // disabled, because allowed requires the registry to find it.
  for (const auto& [caption, n] : portales)
    addItem(sat, QString::fromUtf8(caption), always, 0, "SATPORTALES" + std::to_string(n), {}, 3);
  addItem(sat, QStringLiteral("Actualizar Catálogos"), supervisor, 0, "zCatSATDown", {}, 3);
  help->addSeparator();
  QMenu* spei = help->addMenu(QStringLiteral("&SPEI"));
  heading(spei, 2, 0);
  addItem(spei, QStringLiteral("&Descargar desde Banxico"), always, 0, "SPEIPORTALES1", {}, 3);

  // Added only when flagged and the user is a supervisor at build time, and its condition checks
  // both again later. It bypasses addItem, so it has no row in the rights tree.
  if (appdataGet<bool>("lNoveltaS", false) && supervisor()) {
    oNovelta = bar->addAction(QStringLiteral("¡&Nueva Versión!"));
    const size_t index = items_.size();
    items_.push_back(
        {oNovelta, [] { return appdataGet<bool>("lNoveltaS", false) && supervisor(); }, 0, {}, 1, false, {}});
    connect(oNovelta, &QAction::triggered, this,
            [this, index] { runItem(index, [this] { ActualizaSistema(); }); });
  }
}

void KvoPrincipal::ListWindows(QMenu* windows) {
  // The previous listing is removed before rebuilding, so entries for windows already closed
  // disappear.
  for (QAction* listed : windowList_) windows->removeAction(listed), listed->deleteLater();
  windowList_.clear();
  const auto open = oMdi->subWindowList();
  if (!open.isEmpty()) windowList_.push_back(windows->addSeparator());
  int n = 0;
  for (QMdiSubWindow* sub : open) {
    ++n;
    const QString text =
        (n < 10 ? QStringLiteral("&%1 ").arg(n) : QStringLiteral("%1 ").arg(n)) + sub->windowTitle();
    QAction* entry = windows->addAction(text);
    entry->setCheckable(true);
    entry->setChecked(sub == oMdi->activeSubWindow());
    // Guarded, so an entry whose window has closed since the menu opened does nothing.
    QPointer<QMdiSubWindow> target(sub);
    connect(entry, &QAction::triggered, this, [this, target] {
      if (target) oMdi->setActiveSubWindow(target);
    });
    windowList_.push_back(entry);
  }
}

void KvoPrincipal::Calculadora() {
  ui::TMiniCalculator calculator(this);
  calculator.exec();
}

void KvoPrincipal::ActualizaSistema() {
  // Tells the update whether windows are open, then re-evaluates the menu conditions.
  shell::ActualizaSistema(this, !oMdi->subWindowList().isEmpty(), session_);
  MenuState();
}

void KvoPrincipal::ButtonBar() {
  // Tools are items with the tool flag set and the hint as their group. A click passes through
  // runItem, then either shows the drop-down menu or launches the window class.
  auto tool = [this](const QString& text, const QString& hint, int right, std::function<bool()> condition,
                     std::string windowClass, bool hideDisabled) {
    QAction* action = oToolBar->addAction(text);
    action->setToolTip(hint);
    const size_t index = items_.size();
    items_.push_back({action, std::move(condition), right, windowClass, 1, true, plain(hint).toStdString()});
    // BarState reads this property to hide, and not just disable, a tool that is refused.
    action->setProperty("hideDisabled", hideDisabled);
    connect(action, &QAction::triggered, this, [this, index, windowClass] {
      runItem(index, [this, index, windowClass] {
        const Item& item = items_[index];
        if (item.dropDown && (!mayOpen(item) || windowRefused(item))) {
          // A user without the window's right gets the tool's menu, not a refusal.
          if (auto* button = qobject_cast<QToolButton*>(oToolBar->widgetForAction(item.action)))
            button->showMenu();
          return;
        }
        if (!windowClass.empty()) Launch(windowClass);
      });
    });
    return action;
  };
  auto dropItem = [this](QMenu* menu, const QString& caption, int right, std::function<bool()> condition,
                         std::string windowClass, std::function<void()> run, const std::string& group) {
    // Built through addItem and then marked as a tool with a group, so governRights places it
    // under the menu whose caption equals that group.
    QAction* action =
        addItem(menu, caption, std::move(condition), right, std::move(windowClass), std::move(run));
    items_.back().tool = true;
    items_.back().group = group;
    menuRows_.pop_back();  // tool rows are listed by BarRights
    return action;
  };
  // Marks the tool's item as owning the menu. MenuButtonPopup makes the arrow open the menu while
  // the button itself runs the tool.
  auto attach = [this](QAction* action, QMenu* menu) {
    for (Item& item : items_)
      if (item.action == action) item.dropDown = menu;
    if (auto* button = qobject_cast<QToolButton*>(oToolBar->widgetForAction(action))) {
      button->setMenu(menu);
      button->setPopupMode(QToolButton::MenuButtonPopup);
    }
  };

  oToolBar->addSeparator();
  tool(QStringLiteral("C&lientes"), QStringLiteral("Clientes"), 9, connected, "TClientes", true);
  tool(QStringLiteral("&Facturas"), QStringLiteral("Facturas"), 16, connected, "TFacturas", true);
  tool(QStringLiteral("Pago&s"), QStringLiteral("Pagos"), 39, connected, "TPagosCFDi", true);
  tool(QStringLiteral("N.Cré&dito"), QStringLiteral("Notas de Crédito"), 17, connected, "tNotasCredito",
       true);
  oToolBar->addSeparator();

  auto* toolsMenu = new QMenu(this);
  const std::string toolsGroup = "Herramientas del Sistema";
  // A General-level user (level 1 or less) is never allowed the system tools.
  auto toolCondition = [] { return connected() && notGeneral(); };
  dropItem(toolsMenu, QStringLiteral("&Parámetros"), 131, toolCondition, "zParametros", {}, toolsGroup);
  dropItem(toolsMenu, QStringLiteral("&Impresoras"), 278, toolCondition, "TParamsLPT", {}, toolsGroup);
  dropItem(toolsMenu, QStringLiteral("&Formátos de Impresión"), 279, toolCondition, "TParamsFormatos", {},
           toolsGroup);
  dropItem(toolsMenu, QStringLiteral("&Instalación de Datos"), 132, toolCondition, "ZDBFInstall", {},
           toolsGroup);
  dropItem(toolsMenu, QStringLiteral("&Normalización de Datos"), 133, toolCondition, "TNormalize", {},
           toolsGroup);
  // Items that need no more than their tool's right are governed by it (it is their node).
  dropItem(toolsMenu, QStringLiteral("&Reindexar Datos"), 0, toolCondition, "TFrmReindex", {}, toolsGroup);
  toolsMenu->addSeparator();
  dropItem(
      toolsMenu, QStringLiteral("Respaldo de Datos"), 0, [] { return connected() && supervisor(); },
      "TRespaldoDatos", {}, toolsGroup);
  dropItem(
      toolsMenu, QStringLiteral("Depuración de Sistema"), 0, [] { return connected() && supervisor(); },
      "TSistemaDepura", {}, toolsGroup);
  // Read once at construction, so the Sucursal item appears only if the setting was on at startup.
  if (appdataGet<bool>("SUCURSAL_Datos", false))
    dropItem(toolsMenu, QStringLiteral("&Sucursal"), 0, toolCondition, "TSucursal", {}, toolsGroup);
  attach(tool(QStringLiteral("S&istema"), QString::fromStdString(toolsGroup), 3, connected, "zParametros",
              false),
         toolsMenu);

  auto* docsMenu = new QMenu(this);
  dropItem(
      docsMenu, QStringLiteral("&Documentos"), 0, always, {}, [] { openFolder("EXCEL_Directorio"); },
      "Documentos");
  dropItem(
      docsMenu, QStringLiteral("&CFDi en PDF"), 0, supervisor, {}, [] { openFolder("DIR_PDF"); },
      "Documentos");
  dropItem(
      docsMenu, QStringLiteral("&CFDi en XML"), 0, supervisor, {}, [] { openFolder("DIR_XML"); },
      "Documentos");
  // The button launches nothing itself, and its folders are reached through the arrow's menu. Its
  // hint is "Documentos del Sistema", but placedUnder looks for the group "Documentos", as its
  // items do.
  QAction* docs =
      tool(QStringLiteral("Doc&tos"), QStringLiteral("Documentos del Sistema"), 27, supervisor, {}, true);
  items_.back().group = "Documentos";
  attach(docs, docsMenu);

  oToolBar->addSeparator();
  auto* usersMenu = new QMenu(this);
  dropItem(
      usersMenu, QStringLiteral("&Cambiar de Usuario"), 0, always, {}, [this] { CambiaUsuario(); },
      "Salir del Sistema");
  // Every user changes his own password; other users' are changed in "Control de Usuarios".
  dropItem(
      usersMenu, QStringLiteral("Cambiar C&ontraseña"), 0, [this] { return session_.current() != nullptr; },
      {}, [this] { CambiaContrasena(); }, "Salir del Sistema");
  dropItem(
      usersMenu, QStringLiteral("&Salir"), 0, always, {}, [this] { Salir(); }, "Salir del Sistema");
  // Enabled only while no window is open.
  QAction* exit = tool(
      QStringLiteral("&Salir"), QStringLiteral("Salir del Sistema"), 5,
      [this] { return oMdi->subWindowList().isEmpty(); }, {}, false);
  // All of the tool's click handlers are removed and replaced by one that runs Salir after the
  // usual runItem check.
  disconnect(exit, &QAction::triggered, nullptr, nullptr);
  const size_t exitIndex = items_.size() - 1;
  connect(exit, &QAction::triggered, this, [this, exitIndex] { runItem(exitIndex, [this] { Salir(); }); });
  attach(exit, usersMenu);
}

void KvoPrincipal::MenuState() {
  // Menu items only; tools are handled by BarState.
  for (const Item& item : items_)
    if (!item.tool) item.action->setEnabled(allowed(item));
  if (pacMenu_) {
    // The provider chosen or electronic invoicing switched on shows without a restart.
    const std::string pac = appdataGet<std::string>("CFD_PAC", "");
    pacMenu_->setText(QString::fromStdString(pac.empty() ? "&P.A.C." : "&P.A.C. (" + pac + ")"));
    // When electronic invoicing is off, the PAC menu's tips carry the explanation; otherwise they
    // are empty.
    const QString tip = electronic() ? QString() : QString::fromUtf8(foundation::kElectronicInvoicingOff);
    pacMenu_->setToolTip(tip);
    pacMenu_->setStatusTip(tip);
  }
}

void KvoPrincipal::BarState() {
  for (const Item& item : items_) {
    if (!item.tool) continue;
    const bool on = allowed(item);
    item.action->setEnabled(on);
    // For example, the Clientes tool vanishes for a user without right 9, while the Sistema tool
    // only greys out.
    if (item.action->property("hideDisabled").toBool()) item.action->setVisible(on);
  }
}

QWidget* KvoPrincipal::Launch(const std::string& windowClass) {
  // The window is launched into oMdi. The states are refreshed afterwards because an open window
  // changes some conditions, such as the exit tool's.
  QWidget* window = registry_.Launch(windowClass, oMdi, this);
  MenuState();
  BarState();
  return window;
}

bool KvoPrincipal::Salir() {
  // The question is asked only when CONFIG_Salir is set; answering no keeps the program open.
  if (appdataGet<bool>("CONFIG_Salir", false) &&
      !foundation::ZMSGYESNO("¿ Desea salir de la Aplicación ?", windowTitle().toStdString(), 2))
    return false;
  // A window that keeps unsaved work refuses to close: the program goes on with everything open.
  oMdi->closeAllSubWindows();
  if (!oMdi->subWindowList().isEmpty()) return false;
  closeEverything();
  close();
  return true;
}

void KvoPrincipal::CambiaUsuario() {
  // The frame is disabled while the login runs, so it cannot be used meanwhile.
  setEnabled(false);
  const int result = ZUSERLOGIN(session_, false, {}, true);
  setEnabled(true);
  // Only a result of 1 refreshes the user panel and the backup timer, but the menus are
  // re-evaluated either way.
  if (result == 1) {
    ShowUser();
    StartBackupTimer();
  }
  MenuState();
  BarState();
}

void KvoPrincipal::CambiaContrasena() {
  const ZUser* me = session_.current();
  if (!me) return;
  ZUser user(session_.files());
  // The user's own record is opened afresh by name, not the one the session holds.
  if (!user.Open(me->cName)) {
    foundation::ZMSGSTOP(user.cError, "Cambio de Contraseña");
    return;
  }
  // Only a hashed password can be checked in the dialog, so other kinds are sent to a supervisor.
  if (user.passwordKind() != ZUser::Password::Hashed) {
    foundation::ZMSGSTOP(
        "Su contraseña no se puede comprobar en esta versión: un supervisor le asigna una nueva en "
        "Control de Usuarios.",
        "Cambio de Contraseña");
    return;
  }
  TUserPassw window(user, true, QString::fromStdString(user.cName), this);
  if (foundation::runMsgDialog(window, false) != 1) return;
  std::string fresh = window.newPassword();
  user.SetPassword(fresh);
  // The plain-text copy is wiped as soon as it has been set on the record.
  crypto::cleanse(fresh);
  try {
    user.Save();
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se cambió la contraseña:\r\n") + e.what(), "Cambio de Contraseña");
    return;
  }
  foundation::ZMSGINFO("Se cambió la contraseña del usuario " + user.cName + ".", "Cambio de Contraseña");
}

void KvoPrincipal::ShowUser() {
  const ZUser* user = session_.current();
  oPanUser->setText(user ? QString::fromStdString("Usuario: " + user->cName + " (Nivel " +
                                                  std::to_string(user->nLevel) + ")")
                         : QStringLiteral("Sin usuario"));
  showCompanyPanels();
}

void KvoPrincipal::showCompanyPanels() {
  std::string caption = appdataGet<std::string>("cApplication", "Noravik");
  const std::string company = appdataGet<std::string>("EMPRESA_RazonSocial", "");
  // RazonSocial is preferred. With cApplication "Noravik", RazonSocial empty and Nombre "Tienda",
  // the title becomes "Noravik (Tienda)".
  const std::string companyName = company.empty() ? appdataGet<std::string>("EMPRESA_Nombre", "") : company;
  if (!companyName.empty()) caption += " (" + companyName + ")";
  setWindowTitle(QString::fromStdString(caption));
  oPanEnterprise->setText(
      QString::fromStdString(foundation::trimmed(appdataGet<std::string>("EMPRESA_Nombre", ""))));
  const core::Value working = foundation::APPDATA().get("dFechadeTrabajo", core::Value());
  // The date panel is left empty when no working date is stored.
  oPanDate->setText(working.isDate()
                        ? QString::fromStdString(foundation::ZDTOSTR(working.asDate(), "dd-mmm-yyyy"))
                        : QString());
}

void KvoPrincipal::EmpresaSelecciona() {
  const ui::WindowClass* companies = registry_.Find("TEmpresas");
  // Without a companies window with a factory, the current company stays and only the debug output
  // notes it.
  if (!companies || !companies->factory) {
    foundation::LOGDEBUG("No hay ventana de empresas registrada (TEmpresas); sigue la empresa actual.");
    return;
  }
  // Every window must close first, and one that refuses stops the switch.
  oMdi->closeAllSubWindows();
  if (!oMdi->subWindowList().isEmpty()) {
    foundation::ZMSGSTOP("Cierre las ventanas abiertas antes de cambiar de empresa.");
    return;
  }
  {
    // The companies window is owned here and destroyed when the block ends, before ShowCompany
    // reads the settings.
    std::unique_ptr<QWidget> window(companies->factory(this));
    if (auto* form = qobject_cast<ui::TForm*>(window.get()))
      form->Activate();
    else if (auto* dialog = qobject_cast<QDialog*>(window.get()))
      dialog->exec();
  }
  // The window made the switch, or kept this company: the captions and menus follow what is open now.
  ShowCompany();
}

void KvoPrincipal::SysDate() {
  const core::Value working = foundation::APPDATA().get("dFechadeTrabajo", core::Value());
  // The dialog opens on the stored working date, or on today's date when none is stored.
  zSystemDate dialog(working.isDate() ? working.asDate() : core::Clock::current().now().date(), this);
  if (dialog.Activate() != 1) return;
  foundation::ZSETAPPDATA("dFechadeTrabajo", dialog.Date());
  // A date the user chose stays through midnight.
  foundation::ZSETAPPDATA("dFechaReloj", core::Value());
  showCompanyPanels();
}

std::string KvoPrincipal::AppInfo() const {
  const ZUser* user = session_.current();
  std::string text = "Noravik\r\n" + appdataGet<std::string>("cApplication", "Noravik") +
                     "  Versión: " + ZVERSIONAPP(kProgramVersion) + "\r\n\r\n";
  // With no user logged in, each user field is left blank.
  text += "Usuario de Sistema: " + (user ? user->cName : std::string()) + "\r\n";
  text += "   Red: " + (user ? user->cNetName : std::string()) + "\r\n";
  text += "   IP: " + (user ? user->cLocalIP : std::string()) + "\r\n";
  text += "   Nivel: " + (user ? std::to_string(user->nLevel) : std::string());
  return text;
}

void KvoPrincipal::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    // The page of the window in use: the focused widget's, or of the window it sits in.
    std::vector<std::string> classes;
    QWidget* w = QApplication::focusWidget();
    if (!w && oMdi->activeSubWindow()) w = oMdi->activeSubWindow()->widget();
    // Walks from the focused widget out to this frame, collecting each widget's class and its base
    // classes. "noravik::shell::TFactura" is recorded as "TFactura".
    for (; w && w != this; w = w->parentWidget())
      for (const QMetaObject* m = w->metaObject(); m; m = m->superClass()) {
        const std::string name = m->className();
        const size_t colon = name.rfind("::");
        classes.push_back(colon == std::string::npos ? name : name.substr(colon + 2));
      }
    ShowHelp(helpPageOf(classes));
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void KvoPrincipal::DesktopImage() {
  const std::string name(foundation::trimBlanks(appdataGet<std::string>("DESKTOP_Image", "")));
  // Only the image name is trimmed of blanks through trimBlanks; the position goes through
  // trimmed.
  desktopPosition_ = foundation::trimmed(appdataGet<std::string>("DESKTOP_Position", ""));
  desktopImage_ = QImage();
  if (!name.empty()) {
    std::filesystem::path file = foundation::localPath(name);
    // A relative name is resolved against Dir_Sistema, and the file is looked up ignoring case.
    if (file.is_relative()) file = foundation::localPath(appdataGet<std::string>("Dir_Sistema", "")) / file;
    desktopImage_ = QImage(QString::fromStdString(foundation::findFileIgnoringCase(file).string()));
    // An unreadable picture is only logged, and paintDesktop falls back to the plain background.
    if (desktopImage_.isNull())
      foundation::LOGDEBUG("La imagen del escritorio " + file.string() + " no se pudo leer.");
  }
  paintDesktop();
}

void KvoPrincipal::paintDesktop() {
  const QSize size = oMdi->viewport()->size();
  if (desktopImage_.isNull() || size.isEmpty()) {
    oMdi->setBackground(plainDesktop_);
    return;
  }
  // Drawn at the screen's pixels: a scaled program keeps a sharp picture.
  const qreal ratio = oMdi->viewport()->devicePixelRatioF();
  // The canvas is sized in device pixels, so an 800×600 viewport at ratio 1.5 gets a 1200×900
  // canvas.
  QImage canvas(size * ratio, QImage::Format_RGB32);
  canvas.setDevicePixelRatio(ratio);
  QPainter painter(&canvas);
  const QRect area(QPoint(0, 0), size);
  painter.fillRect(area, plainDesktop_);
  drawDesktopImage(painter, area, desktopImage_, desktopPosition_);
  painter.end();
  oMdi->setBackground(QBrush(canvas));
}

bool KvoPrincipal::eventFilter(QObject* watched, QEvent* event) {
  // Repaints only while a picture is set, and the event still goes on to the base class.
  if (watched == oMdi->viewport() && event->type() == QEvent::Resize && !desktopImage_.isNull())
    paintDesktop();
  return QMainWindow::eventFilter(watched, event);
}

void KvoPrincipal::ShowCompany() {
  // Order matters: the picture, then the user and company panels, then the backup timer, and the
  // enabled states last.
  DesktopImage();
  ShowUser();
  StartBackupTimer();
  MenuState();
  BarState();
}

void KvoPrincipal::StartBackupTimer() {
  // Any previous schedule is dropped first, so a user change never keeps another user's timer.
  oTimerBackup->stop();
  backup_.reset();
  oPanBackup->setVisible(false);
  // Without the backup right there is no schedule, no panel and no timer.
  if (!ui::rightGranted(ui::kRightBackups)) return;
  const std::string when = appdataGet<std::string>("BACKUP_Timer", "");
  auto schedule = std::make_unique<BackupSchedule>(when, core::Clock::current().now());
  if (!schedule->valid()) return;
  // The day of the last good backup, as the backup window records it.
  const core::Value last = foundation::APPDATA().get("BACKUP_Ultimo", core::Value());
  // BACKUP_Ultimo may be stored as a date or as text. Text that fails to parse counts as an empty
  // date.
  core::Date lastRun = last.isDate() ? last.asDate() : core::Date();
  if (last.isText()) lastRun = core::Date::fromText(last.asText()).value_or(core::Date());
  // The schedule is given the last good run, so it can account for a run missed while the program
  // was closed.
  schedule->catchUp(lastRun);
  backup_ = std::move(schedule);
  oPanBackup->setText(QStringLiteral("Respaldo"));
  oPanBackup->setToolTip(QString::fromStdString("Respaldo Programado: " + when));
  oPanBackup->setVisible(true);
  oTimerBackup->start();
}

void KvoPrincipal::BackupTick(const core::Timestamp& now) {
  if (!backup_ || !backup_->tick(now)) return;
  // Right 268 is the "Activa Respaldos" control. Nothing happens when it is not granted or the
  // backup window is not registered.
  if (!ui::rightGranted(268) || !registry_.Find("TRespaldoDatos")) return;
  // The window runs the backup itself when it finds this mark.
  if (QWidget* window = Launch("TRespaldoDatos")) window->setProperty("autoBackup", true);
}

std::vector<RightsRow> KvoPrincipal::MenuRights() const {
  // Menu rows in build order; the drop-down tools' rows were removed when they were made.
  return menuRows_;
}

std::vector<RightsRow> KvoPrincipal::BarRights() const {
  std::vector<RightsRow> rows;
  for (const Item& item : items_) {
    // Only tools that carry a right of their own get a row.
    if (!item.tool || item.right == 0) continue;
    // A drop-down's item is reached through its button: its row goes under the button's.
    std::string group = item.group;
    for (const Item& owner : items_)
      if (owner.dropDown && owner.action != item.action && owner.dropDown->actions().contains(item.action))
        group = kQuickAccess + plain(owner.action->text()).toStdString();
    rows.push_back({"i2" + plain(item.action->text()).toStdString(), item.right, group});
  }
  return rows;
}

std::vector<RightsRow> KvoPrincipal::ControlAccesos() {
  struct Group {
    const char* group;
    std::vector<std::pair<const char*, int>> rows;
  };
  // Read on each call, so the rows for deleting lines follow the current setting.
  const bool deleteLines = appdataGet<bool>("DEFAULT_PermisoEliminaPartida", false);
  // The groups are listed in display order, and the same group name may appear in several places.
  std::vector<Group> groups = {
      {"Productos",
       {{"Agregar", 183},
        {"Modificar", 184},
        {"Eliminar", 178},
        {"Visualizar Kardex", 177},
        {"Administrar Opciones", 197},
        {"Vender sin Existencias", 180}}},
      {"Productos",
       {{"Precio 1", 214},
        {"Precio 2", 215},
        {"Precio 3", 216},
        {"Precio 4", 217},
        {"Precio 5", 227},
        {"Precio Mínimo", 218},
        {"Precio Costo", 240}}},
      {"Notas de Venta", {{"Pagar Notas", 245}, {"Ver Todas las Fechas", 255}}},
      {"Facturas",
       {{"Cancelar", 175},
        {"Cancelar Antiguas", 191},
        {"Autorizar Impresión sin Timbrado", 209},
        {"Ver Todas las Fechas", 256},
        {"Autorizar Venta sin Inventarios", 222},
        {"Corte", 233},
        {"Pagar Facturas", 159}}},
      {"Caja",
       {{"Eliminar Pago", 235},
        {"Editar Pago", 236},
        {"Cambiar Monto", 237},
        {"Corte", 234},
        {"Control Cierres", 272}}},
      {"Clientes", {{"Agregar", 186}, {"Modificar", 187}, {"Eliminar", 188}}},
      {"Compras", {{"Cancelar", 165}, {"Control Existencias", 208}, {"Traspasar Compras a Almacenes", 277}}},
      {"Clientes",
       {{"Asigna y Controla Crédito a Cliente", 172},
        {"Elimina Movimientos de Cuentas por Cobrar", 179},
        {"Revisar Documentos en Cuentas por Cobrar", 271}}},
      {"Notas de Crédito",
       {{"Aplica Descuento", 171}, {"Cancelar del mismo Día", 189}, {"Cancelar Antiguas", 190}}},
      {"Estadísticas", {{"Autorizar Reportes y Estadísticas", 221}}},
      {"Orden de Compra", {{"Actualizar Costos", 193}}},
      {"Diario",
       {{"Ciclos Globales", 273},
        {"Sólo Emite Documentos de Mostrador", 228},
        {"Permitir Duplicar Códigos en Ventas", 257}}},
  };
  if (deleteLines) groups.push_back({"Diario", {{"Permiso al Eliminar Partidas", 265}}});
  groups.push_back({"Diario",
                    {{"Cambiar Fechas en Ventas", 194},
                     {"Aplica Descuentos en documentos de venta", 176},
                     {"Cambiar Precios en documentos de Ventas", 199},
                     {"Ingresar Precios en documentos de Ventas", 265}}});
  groups.push_back({"", {{"Redigir Impresión Preliminar", 230}}});
  groups.push_back({"Diario",
                    {{"Re-Emitir documentos", 220},
                     {"Ver Totales de Ventas", 219},
                     {"Visualizar Columnas Contabilizadas", 151}}});
  if (deleteLines) groups.push_back({"Diario", {{"Autoriza Eliminar Partidas", 266}}});
  groups.push_back({"Diario", {{"Activa Respaldos", 268}}});
  groups.push_back({"", {{"Cambiar Impresoras", 278}, {"Cambiar Formátos", 279}}});

  // The heading row comes first, and RightsTree removes it because the tree adds its own heading.
  std::vector<RightsRow> rows = {{"m1Otros Controles", 0, std::nullopt}};
  for (const Group& g : groups)
    for (const auto& [text, id] : g.rows)
      rows.push_back(
          {std::string("i2") + text, id, *g.group ? std::optional<std::string>(g.group) : std::nullopt});
  return rows;
}

std::vector<std::pair<std::string, bool>> KvoPrincipal::ItemStates() const {
  std::vector<std::pair<std::string, bool>> states;
  for (const Item& item : items_)
    states.emplace_back((item.tool ? "Barra: " : "") + plain(item.action->text()).toStdString(),
                        item.action->isEnabled());
  return states;
}

// Answers the first match in items_ order, where menu items come before tools because BarMenu runs
// first.
QAction* KvoPrincipal::findItem(const QString& caption) const {
  for (const Item& item : items_)
    if (plain(item.action->text()) == caption) return item.action;
  return nullptr;
}

QAction* KvoPrincipal::findTool(const QString& caption) const {
  for (const Item& item : items_)
    if (item.tool && plain(item.action->text()) == caption) return item.action;
  return nullptr;
}

void KvoPrincipal::closeEverything() {
  // The flag makes the shutdown run only once, when Salir closes the frame and closeEvent follows.
  if (closed_) return;
  closed_ = true;
  // The windows first (they hold clones of the tables), then the tables and their sources.
  oMdi->closeAllSubWindows();
  // Windows of their own that hang on this one end with it too.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isWindow() && w->isVisible()) w->close();
  foundation::ZCLOSEDATABASES();
  foundation::ZDATASOURCECLOSEALL();
  // The open tables are forgotten only after the databases and data sources are closed.
  foundation::APPDATA().openTables.clear();
  foundation::ZSETAPPDATA("lConected", false);
}

void KvoPrincipal::closeEvent(QCloseEvent* event) {
  // A close that did not come through closeEverything is cancelled when any window refuses to
  // close.
  if (!closed_) {
    oMdi->closeAllSubWindows();
    if (!oMdi->subWindowList().isEmpty()) {
      event->ignore();
      return;
    }
  }
  closeEverything();
  // The session is logged out only once the shutdown has gone through.
  session_.logOut();
  QMainWindow::closeEvent(event);
}

}  // namespace noravik::shell
